; The Windows service Quillon, as this installer sets it up for all users
; (the "for all users" choice, /SERVICE when silent): quillond.exe, the DLLs
; it loads, qt.conf and the licence notices go from the installer's own
; payload into $PROGRAMFILES64\Quillon Service, with its own uninstaller and
; uninstall entry under HKLM, and the service is registered from there
; (quillond install-service). That folder is the administrators' alone: what
; the service runs as LocalSystem, and what an administrator's uninstall
; runs, never comes from a folder an ordinary user may change (the per-user
; installation is one).
;
; The service's files come from an include that scripts/windows-installer.sh
; writes beside the release's:
;   !insertmacro ServiceFolder "licenses"
;   !insertmacro ServiceFile "quillond.exe" "/path/of/the/file"
; Needs LogicLib.

!define SERVICE_NAME "Quillon"
!define SERVICE_DIR "$PROGRAMFILES64\Quillon Service"
!define SERVICE_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon Service"
!define SERVICE_KEY "SYSTEM\CurrentControlSet\Services\Quillon"
; How long the service gets to stop (it signs out and ends its frp client)
; or to report that it runs.
!define /ifndef SERVICE_WAIT_MS 30000

; 1 when this run installs or uninstalls the service rather than the
; per-user program.
Var ServiceMode

!macro ServiceFolder name
  CreateDirectory "$INSTDIR\${name}"
!macroend

!macro ServiceFile name source
  File "/oname=${name}" "${source}"
!macroend

!macro SERVICE_FUNCTIONS un

; Pushes 1 when this process runs with administrator rights (elevated),
; else 0.
Function ${un}IsAdministrator
  Push $0
  System::Call 'shell32::IsUserAnAdmin() i.r0'
  ${If} $0 <> 0
    StrCpy $0 1
  ${EndIf}
  Exch $0
FunctionEnd

; Pushes 1 when the registered service runs quillond.exe of $INSTDIR, else 0
; (none, or another copy's). The program is the quoted start of its command
; line, as install-service writes it; both paths are compared in their long
; form, without regard to case.
Function ${un}ServiceIsOwn
  Push $0
  Push $1
  Push $2
  ReadRegStr $0 HKLM "${SERVICE_KEY}" "ImagePath"
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $0 $0 "" 1
    StrCpy $2 0
    ${Do}
      StrCpy $1 $0 1 $2
      ${If} $1 == '"'
      ${OrIf} $1 == ""
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $0 $0 $2
    Push $0
    Call ${un}LongPath
    Pop $0
    Push "$INSTDIR\quillond.exe"
    Call ${un}LongPath
    Pop $1
    ${If} $0 == $1
      StrCpy $0 1
    ${Else}
      StrCpy $0 0
    ${EndIf}
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Waits up to $0 ms until no quillond.exe of $INSTDIR runs (a service's
; process ends a moment after it reported that it stopped); ends none.
Function ${un}WaitDaemonGone
  Push $1
  StrCpy $1 0
  StrCpy $ProcName "quillond.exe"
  StrCpy $ProcAction count
  ${Do}
    Call ${un}OwnProcesses
    ${If} $ProcFound == 0
    ${OrIf} $1 >= $0
      ${Break}
    ${EndIf}
    Sleep ${END_POLL_MS}
    IntOp $1 $1 + ${END_POLL_MS}
  ${Loop}
  Pop $1
FunctionEnd

; Runs quillond.exe of $INSTDIR with the arguments on the stack, its output
; into the details; pushes its exit code.
Function ${un}Quillond
  Exch $0
  DetailPrint "quillond $0"
  nsExec::ExecToLog '"$INSTDIR\quillond.exe" $0'
  Pop $0
  DetailPrint "quillond: exit code $0"
  Exch $0
FunctionEnd
!macroend

; Pushes the state of the service Quillon (SERVICE_STATUS.dwCurrentState:
; 1 stopped, 4 running, 2 and 3 on the way), 0 when it is not installed.
Function ServiceState
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 0
  ; SC_MANAGER_CONNECT; SERVICE_QUERY_STATUS
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'
  ${If} $0 != 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE_NAME}", i 4) p.r1'
    ${If} $1 != 0
      System::Call '*(i, i, i, i, i, i, i) p.r2'
      System::Call 'advapi32::QueryServiceStatus(p r1, p r2) i.r3'
      ${If} $3 <> 0
        System::Call '*$2(i, i .r3)'
      ${Else}
        ; Installed, its state unknown: treated as on its way.
        StrCpy $3 2
      ${EndIf}
      System::Free $2
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${EndIf}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Waits up to SERVICE_WAIT_MS until the service is in the state on the stack
; (1 stopped, 4 running); pushes 1 when it got there, else 0.
Function WaitServiceState
  Exch $0
  Push $1
  Push $2
  StrCpy $1 0
  ${Do}
    Call ServiceState
    Pop $2
    ${If} $2 == $0
    ${OrIf} $2 == 0
    ${OrIf} $1 >= ${SERVICE_WAIT_MS}
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $1 $1 + 250
  ${Loop}
  ${If} $2 == $0
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Stops the service and waits for it; pushes 1 when it is stopped (or not
; installed), else 0.
Function StopService
  Push $0
  Push $1
  Push $2
  ; SERVICE_STOP | SERVICE_QUERY_STATUS; SERVICE_CONTROL_STOP
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'
  ${If} $0 != 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE_NAME}", i 0x24) p.r1'
    ${If} $1 != 0
      System::Call '*(i, i, i, i, i, i, i) p.r2'
      System::Call 'advapi32::ControlService(p r1, i 1, p r2) i'
      System::Free $2
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${EndIf}
  Push 1
  Call WaitServiceState
  Pop $0
  Call ServiceState
  Pop $1
  ${If} $1 == 0
    StrCpy $0 1
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Starts the service; pushes 1 when it reports that it runs, else 0.
Function StartService
  Push $0
  Push $1
  Push $2
  ; SERVICE_START | SERVICE_QUERY_STATUS
  StrCpy $2 0
  System::Call 'advapi32::OpenSCManagerW(p 0, p 0, i 1) p.r0'
  ${If} $0 != 0
    System::Call 'advapi32::OpenServiceW(p r0, w "${SERVICE_NAME}", i 0x14) p.r1'
    ${If} $1 != 0
      System::Call 'advapi32::StartServiceW(p r1, i 0, p 0) i.r2'
      System::Call 'advapi32::CloseServiceHandle(p r1)'
    ${EndIf}
    System::Call 'advapi32::CloseServiceHandle(p r0)'
  ${EndIf}
  ${If} $2 <> 0
    Push 4
    Call WaitServiceState
    Pop $2
  ${EndIf}
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; The account the service signs in with, asked in a console window by
; quillond itself (login --system: the account, then the password without
; echo), so that the password passes through nothing of the installer's.
; Tried again as long as the administrator wants. Pushes 1 when a login is
; remembered, else 0.
Function AskServiceLogin
  Push $0
  Push $1
  StrCpy $1 0
  MessageBox MB_YESNO|MB_ICONQUESTION "$(ServiceAccountNow)" IDYES ask
  Goto done
  ask:
  ${Do}
    ; cmd.exe from the system folder keeps the window open with the
    ; reason when the login fails.
    ExecWait '"$SYSDIR\cmd.exe" /c ""$INSTDIR\quillond.exe" login --system || (pause & exit /b 1)"' $0
    DetailPrint "quillond login --system: exit code $0"
    ${If} $0 == 0
      StrCpy $1 1
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ServiceLoginFailed)" IDRETRY again
    ${Break}
    again:
  ${Loop}
  done:
  StrCpy $0 $1
  Pop $1
  Exch $0
FunctionEnd

; The processes of this installation: quillon.exe, quillond.exe and their frp
; client _quillonfc.exe started from $INSTDIR, and no other. A copy of the program in
; another folder (a portable one, another installation) runs under the same
; names and is left alone, so a name alone (taskkill /im) is never enough:
; every process of a matching name is asked for the path of its program file
; (QueryFullProcessImageNameW answers for 32- and 64-bit processes alike, under
; Wine too).
;
; Needs LogicLib. In the installer and in the uninstaller:
;   !insertmacro PROCESS_FUNCTIONS ""   and   !insertmacro PROCESS_FUNCTIONS "un."

; How long the program (and quillond) gets to end after the request to end
; (it stops its tunnel client first), and then its frp client, before either
; is ended by force.
!define /ifndef PROGRAM_END_WAIT_MS 10000
!define /ifndef CLIENT_END_WAIT_MS 5000
!define /ifndef END_POLL_MS 250

; In: the program file name searched for in $INSTDIR and what to do with its
; processes (count; close: Windows' request to end; interrupt: Ctrl-C in
; its console; kill: end at once). Out: how many processes ran it when the
; walk passed them, and how many of them the request reached.
Var ProcName
Var ProcAction
Var ProcFound
Var ProcAsked
; 1 once StopProgram has ended a running quillon.exe of $INSTDIR.
Var ProgramWasRunning

!macro PROCESS_FUNCTIONS un

; The path on the stack as the system spells it (long names), which is how
; the path of a process's program file comes back; unchanged when it does not
; exist.
Function ${un}LongPath
  Exch $0
  Push $1
  Push $2
  StrCpy $1 ""
  System::Call 'kernel32::GetLongPathNameW(w r0, w .r1, i ${NSIS_MAX_STRLEN}) i.r2'
  ${If} $2 > 0
  ${AndIf} $2 < ${NSIS_MAX_STRLEN}
    StrCpy $0 $1
  ${EndIf}
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Walks the process list once; for each process whose program file is
; $INSTDIR\$ProcName: counts it, and with $ProcAction "close" posts WM_CLOSE
; to each of its top-level windows (what Windows and taskkill without /f do
; to ask a program to end), with "interrupt" sends Ctrl-C to its console,
; with "kill" ends it at once.
Function ${un}OwnProcesses
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  Push $7
  Push $8
  Push $9
  StrCpy $ProcFound 0
  StrCpy $ProcAsked 0
  Push $INSTDIR
  Call ${un}LongPath
  Pop $9
  StrCpy $9 "$9\$ProcName"
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p.r0'
  ${If} $0 != -1
  ${AndIf} $0 != 0
    ; PROCESSENTRY32W (568 bytes on x64; the fourth int pads the 8-byte heap
    ; id, the last one pads the end).
    System::Call '*(i 568, i 0, i 0, i 0, p 0, i 0, i 0, i 0, i 0, i 0, &w260 "", i 0) p.r1'
    System::Call 'kernel32::Process32FirstW(p r0, p r1) i.r2'
    ${DoWhile} $2 <> 0
      System::Call '*$1(i, i, i .r3, i, p, i, i, i, i, i, &w260 .r4)'
      ${If} $4 == $ProcName
        ; PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x101001, i 0, i r3) p.r5'
        ${If} $5 != 0
          StrCpy $6 ""
          System::Call 'kernel32::QueryFullProcessImageNameW(p r5, i 0, w .r6, *i ${NSIS_MAX_STRLEN}) i.r7'
          ${If} $7 <> 0
            Push $6
            Call ${un}LongPath
            Pop $6
          ${EndIf}
          ${If} $7 <> 0
          ${AndIf} $6 == $9
            IntOp $ProcFound $ProcFound + 1
            ${If} $ProcAction == close
              ; Every top-level window of the desktop whose owner is this
              ; process, hidden ones too (the program may be in the tray).
              StrCpy $7 0
              ${Do}
                System::Call 'user32::FindWindowExW(p 0, p r7, p 0, p 0) p.r7'
                ${If} $7 == 0
                  ${Break}
                ${EndIf}
                System::Call 'user32::GetWindowThreadProcessId(p r7, *i 0 r8)'
                ${If} $8 == $3
                  System::Call 'user32::PostMessageW(p r7, i ${WM_CLOSE}, p 0, p 0)'
                ${EndIf}
              ${Loop}
            ${ElseIf} $ProcAction == interrupt
              ; A console program (quillond) has no window to close: it is
              ; asked as a user asks it in its console, with Ctrl-C (it
              ; stops its tunnel, signs out and exits). The event reaches
              ; every process of that console, this one too while it is
              ; attached, which ignores it (EndInterrupts lets Ctrl-C in
              ; again once the event is long delivered). A process without
              ; a console cannot be asked.
              System::Call 'kernel32::FreeConsole()'
              System::Call 'kernel32::AttachConsole(i r3) i.r8'
              ${If} $8 <> 0
                System::Call 'kernel32::SetConsoleCtrlHandler(p 0, i 1)'
                System::Call 'kernel32::GenerateConsoleCtrlEvent(i 0, i 0) i.r8'
                System::Call 'kernel32::FreeConsole()'
                ${If} $8 <> 0
                  IntOp $ProcAsked $ProcAsked + 1
                ${EndIf}
              ${EndIf}
            ${ElseIf} $ProcAction == kill
              System::Call 'kernel32::TerminateProcess(p r5, i 1)'
              System::Call 'kernel32::WaitForSingleObject(p r5, i 5000)'
            ${EndIf}
          ${EndIf}
          System::Call 'kernel32::CloseHandle(p r5)'
        ${EndIf}
      ${EndIf}
      System::Call 'kernel32::Process32NextW(p r0, p r1) i.r2'
    ${Loop}
    System::Free $1
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Pop $9
  Pop $8
  Pop $7
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Waits up to $0 ms for the processes of $INSTDIR\$ProcName to end, then ends
; what is left by force. $ProcFound: how many were still running at the end
; of the wait.
Function ${un}WaitThenKill
  Push $1
  StrCpy $1 0
  ${Do}
    StrCpy $ProcAction count
    Call ${un}OwnProcesses
    ${If} $ProcFound == 0
    ${OrIf} $1 >= $0
      ${Break}
    ${EndIf}
    Sleep ${END_POLL_MS}
    IntOp $1 $1 + ${END_POLL_MS}
  ${Loop}
  ${If} $ProcFound > 0
    StrCpy $ProcAction kill
    Call ${un}OwnProcesses
  ${EndIf}
  Pop $1
FunctionEnd

; Ends this installation's programs and their frp client: the program gets
; Windows' request to end, quillond Ctrl-C in its console (each stops its
; tunnel client, deletes the client's file and exits), and up to
; PROGRAM_END_WAIT_MS for it; what still runs then is ended by force, the
; frp client too (an orphan of a program that was ended by force earlier, or
; one that did not go with its program). A quillond left running would start
; its frp client again 2 s after it was ended and keep its own file locked.
; An interactive run asks first; a silent one goes ahead.
Function ${un}StopProgram
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $ProgramWasRunning 0
  StrCpy $ProcAction count
  StrCpy $ProcName "quillon.exe"
  Call ${un}OwnProcesses
  StrCpy $1 $ProcFound
  StrCpy $ProcName "quillond.exe"
  Call ${un}OwnProcesses
  StrCpy $3 $ProcFound
  StrCpy $ProcName "_quillonfc.exe"
  Call ${un}OwnProcesses
  ${If} $1 > 0
  ${OrIf} $3 > 0
  ${OrIf} $ProcFound > 0
    ${IfNot} ${Silent}
      ; The installer starts the program again at its end (CloseToUpdate
      ; says so), the uninstaller does not (CloseFirst).
      !if "${un}" == "un."
        MessageBox MB_OKCANCEL|MB_ICONQUESTION "$(CloseFirst)" IDOK +2
      !else
        MessageBox MB_OKCANCEL|MB_ICONQUESTION "$(CloseToUpdate)" IDOK +2
      !endif
      Quit
    ${EndIf}
  ${EndIf}
  ; $2: 1 when a program ended on the request.
  StrCpy $2 0
  ${If} $1 > 0
    StrCpy $ProgramWasRunning 1
    StrCpy $ProcName "quillon.exe"
    StrCpy $ProcAction close
    Call ${un}OwnProcesses
    StrCpy $0 ${PROGRAM_END_WAIT_MS}
    Call ${un}WaitThenKill
    ${If} $ProcFound > 0
      DetailPrint "quillon.exe did not end within ${PROGRAM_END_WAIT_MS} ms and was ended"
    ${Else}
      StrCpy $2 1
    ${EndIf}
  ${EndIf}
  ; quillond is not started again: how it ran (its console, its command
  ; line, a task at sign-in) is not known here.
  ${If} $3 > 0
    StrCpy $ProcName "quillond.exe"
    StrCpy $ProcAction interrupt
    Call ${un}OwnProcesses
    ; One that no request reached (it has no console) is ended at once.
    StrCpy $0 0
    ${If} $ProcAsked > 0
      StrCpy $0 ${PROGRAM_END_WAIT_MS}
    ${EndIf}
    Call ${un}WaitThenKill
    System::Call 'kernel32::SetConsoleCtrlHandler(p 0, i 0)'
    ${If} $ProcFound > 0
      DetailPrint "quillond.exe did not end within $0 ms and was ended"
    ${ElseIf} $0 > 0
      StrCpy $2 1
    ${EndIf}
  ${EndIf}
  ; A client goes with a program that ended on the request; one whose
  ; program was ended by force, or did not run, has nobody to end it.
  StrCpy $ProcName "_quillonfc.exe"
  StrCpy $0 0
  ${If} $2 == 1
    StrCpy $0 ${CLIENT_END_WAIT_MS}
  ${EndIf}
  Call ${un}WaitThenKill
  ; The client's file stays behind when the client was ended by force; the
  ; system lets go of a program file a moment after its process ended.
  StrCpy $0 0
  ${Do}
    ClearErrors
    Delete "$INSTDIR\_quillonfc.exe"
    ${IfNot} ${Errors}
    ${OrIfNot} ${FileExists} "$INSTDIR\_quillonfc.exe"
      ${Break}
    ${EndIf}
    ${If} $0 >= 20
      ${Break}
    ${EndIf}
    Sleep ${END_POLL_MS}
    IntOp $0 $0 + 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend

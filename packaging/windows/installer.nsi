; Installer of the Windows release folder. For the user who runs it (the
; default): installs into %LOCALAPPDATA%\Programs\Quillon without
; administrator rights, adds the Start-menu shortcut (and, when chosen, one
; on the desktop) and the uninstall entry under the current user.
; setting.ini and the remembered login stay when a newer build is installed
; over an older one, and when the program is uninstalled, unless the user
; ticks their removal (/RemoveSettings for a silent uninstall).
;
; It reaches no further than its own folder: only the programs and the frp
; client started from $INSTDIR are ended, the uninstaller removes the files
; the installer listed in install-files.txt and the folders they leave empty,
; and a shortcut or the Run value only when it starts the program in $INSTDIR.
;
; For all users (chosen on the first page, which starts the installer again
; with administrator rights, or /SERVICE): the Windows service, from
; $PROGRAMFILES64\Quillon Service (service.nsh). Nothing of the per-user
; installation is run with administrator rights.
;
; makensis -DFILES=NSH -DSERVICE_FILES=NSH -DICON=ICO -DVERSION=V -DPUBLISHER=P
;   -DOUTFILE=FILE installer.nsi
; (FILES: the release folder's files as ReleaseFolder and ReleaseFile lines,
; see install-list.nsh; SERVICE_FILES: the service's as ServiceFolder and
; ServiceFile lines, see service.nsh; scripts/windows-installer.sh writes
; both and runs this.)

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "TextFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Quillon"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

; Signing (scripts/windows-sign.sh): the uninstaller is signed before it is
; packed into the installer, then the installer itself.
!ifdef SIGN
  !uninstfinalize '${SIGN}' = 0
  !finalize '${SIGN}' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quillon"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (C) ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\quillon.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(StartNow)"
Page custom ModePageShow ModePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipForService
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipForService
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

; The installer and the uninstaller speak the program's language: Language=en
; or zh in the [QUILLON_C] section of the installed setting.ini decides (the
; comparison ignores case, as the program's does); otherwise English when the
; system's UI language is English and Chinese for any other. NSIS on its own
; would fall back to English on, say, a German system, where the program
; speaks Chinese.
!macro PickLanguage
  ReadINIStr $0 "$INSTDIR\setting.ini" "QUILLON_C" "Language"
  ${If} $0 == "en"
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${ElseIf} $0 == "zh"
    StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
  ${Else}
    System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
    IntOp $0 $0 & 0x3FF ; the primary language
    ${If} $0 = 0x09
      StrCpy $LANGUAGE ${LANG_ENGLISH}
    ${Else}
      StrCpy $LANGUAGE ${LANG_SIMPCHINESE}
    ${EndIf}
  ${EndIf}
!macroend

LangString StartNow ${LANG_ENGLISH} "Start Quillon now"
LangString StartNow ${LANG_SIMPCHINESE} "立即启动 Quillon"
LangString ProgramSection ${LANG_ENGLISH} "Quillon (required)"
LangString ProgramSection ${LANG_SIMPCHINESE} "Quillon (必需)"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString CloseFirst ${LANG_ENGLISH} "Quillon is running. Close it (its tunnels stop) and continue?"
LangString CloseFirst ${LANG_SIMPCHINESE} "Quillon 正在运行。关闭它 (隧道将断开) 并继续吗？"
LangString CloseToUpdate ${LANG_ENGLISH} "Quillon is running. Close it and continue? Its tunnels stop until it starts again at the end of the installation."
LangString CloseToUpdate ${LANG_SIMPCHINESE} "Quillon 正在运行。关闭它并继续吗？隧道将断开，直到安装结束时程序重新启动。"
LangString RemoveSettings ${LANG_ENGLISH} "Also remove the settings and the remembered login"
LangString RemoveSettings ${LANG_SIMPCHINESE} "同时删除设置和记住的登录信息"
LangString UninstallSection ${LANG_ENGLISH} "Quillon"
LangString UninstallSection ${LANG_SIMPCHINESE} "Quillon"
LangString ModeTitle ${LANG_ENGLISH} "Installation type"
LangString ModeTitle ${LANG_SIMPCHINESE} "安装类型"
LangString ModeSubtitle ${LANG_ENGLISH} "Choose for whom Quillon is installed."
LangString ModeSubtitle ${LANG_SIMPCHINESE} "选择为谁安装 Quillon。"
LangString ModeUser ${LANG_ENGLISH} "For me: Quillon in my user folder (no administrator rights needed)"
LangString ModeUser ${LANG_SIMPCHINESE} "仅为我安装：Quillon 安装到我的用户文件夹 (无需管理员权限)"
LangString ModeService ${LANG_ENGLISH} "For all users: the Windows service Quillon, which keeps the tunnel of one account up for this machine, also before anyone signs in (administrator rights; quillond goes to Program Files\Quillon Service)"
LangString ModeService ${LANG_SIMPCHINESE} "为所有用户安装：Windows 服务 Quillon，为本机保持一个帐号的隧道，无人登录时也运行 (需要管理员权限；quillond 安装到 Program Files\Quillon Service)"
LangString NeedsAdministrator ${LANG_ENGLISH} "The Windows service can only be installed with administrator rights, which were not given."
LangString NeedsAdministrator ${LANG_SIMPCHINESE} "只有获得管理员权限才能安装 Windows 服务，但未获得授权。"
LangString ServiceAccountNow ${LANG_ENGLISH} "The service signs in with an account of its own. Enter it now? A console window asks for the account and its password."
LangString ServiceAccountNow ${LANG_SIMPCHINESE} "服务使用自己的帐号登录。现在输入吗？控制台窗口将询问帐号和密码。"
LangString ServiceLoginFailed ${LANG_ENGLISH} "The login was not remembered. Try again?"
LangString ServiceLoginFailed ${LANG_SIMPCHINESE} "登录信息未能保存。重试吗？"
LangString ServiceSetupFailed ${LANG_ENGLISH} "The service Quillon could not be registered: see the details."
LangString ServiceSetupFailed ${LANG_SIMPCHINESE} "无法注册服务 Quillon：请查看详细信息。"
LangString ServiceStopFailed ${LANG_ENGLISH} "The service Quillon did not stop, so its files were not replaced."
LangString ServiceStopFailed ${LANG_SIMPCHINESE} "服务 Quillon 未能停止，因此未替换其文件。"
LangString ServiceRemoveFailed ${LANG_ENGLISH} "The service Quillon could not be removed, so nothing was removed: see the details."
LangString ServiceRemoveFailed ${LANG_SIMPCHINESE} "无法删除服务 Quillon，因此未删除任何内容：请查看详细信息。"

!include "processes.nsh"
!include "install-list.nsh"
!include "ownership.nsh"
!include "credentials.nsh"
!include "service.nsh"
!insertmacro PROCESS_FUNCTIONS ""
!insertmacro PROCESS_FUNCTIONS "un."
!insertmacro LIST_FUNCTIONS ""
!insertmacro LIST_FUNCTIONS "un."
!insertmacro OWNERSHIP_FUNCTIONS ""
!insertmacro OWNERSHIP_FUNCTIONS "un."
!insertmacro SERVICE_FUNCTIONS ""
!insertmacro SERVICE_FUNCTIONS "un."

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  Call StopProgram
  SetOutPath "$INSTDIR"
  ; A newer build replaces the program files only: setting.ini and the
  ; remembered login (the credential store) are not in the release folder.
  !insertmacro OpenInstallList
  !include "${FILES}"
  !insertmacro CloseInstallList
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Quillon.lnk" "$INSTDIR\quillon.exe" "" "$INSTDIR\quillon.exe" 0
  ; An earlier release's entry ran service-setup.cmd of this folder as
  ; administrator; the service is set up by this installer now.
  Push "$SMPROGRAMS\Quillon service setup.lnk"
  Call RemoveOwnLink
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quillon.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; The language the installer spoke (1033 English, 2052 Chinese), as Windows
  ; Installer records it in its entries: support sees which one a silent
  ; deployment picked.
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "Language" $LANGUAGE
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "$(DesktopSection)" SecDesktop
  CreateShortCut "$DESKTOP\Quillon.lnk" "$INSTDIR\quillon.exe" "" "$INSTDIR\quillon.exe" 0
SectionEnd

; The Windows service for all users (ServiceMode): its files from this
; installer's payload into the administrators' folder, its own uninstaller
; and uninstall entry, the registration from there, the account, the start.
Section /o "-Service" SecService
  ; A running service (an earlier version) stops while its files are
  ; replaced, and starts again at the end.
  StrCpy $R0 0
  Call ServiceState
  Pop $0
  ${If} $0 != 0
  ${AndIf} $0 != 1
    StrCpy $R0 1
    DetailPrint "stopping the service ${SERVICE_NAME}"
    Call StopService
    Pop $0
    ${If} $0 != 1
      DetailPrint "$(ServiceStopFailed)"
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "$(ServiceStopFailed)"
      ${EndIf}
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  StrCpy $0 5000
  Call WaitDaemonGone
  ; And a quillond an administrator started from this folder by hand.
  Call StopProgram
  SetOutPath "$INSTDIR"
  !include "${SERVICE_FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "DisplayName" "${PRODUCT} Service"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\uninstall.exe,0"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${SERVICE_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${SERVICE_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${SERVICE_UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${SERVICE_UNINSTALL_KEY}" "Language" $LANGUAGE
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${SERVICE_UNINSTALL_KEY}" "EstimatedSize" "$0"
  ; Registered from this folder; a registration of another copy of
  ; quillond.exe (a folder chosen by hand) is replaced.
  Call ServiceIsOwn
  Pop $0
  ${If} $0 == 0
    Call ServiceState
    Pop $0
    ${If} $0 != 0
      Push "uninstall-service"
      Call Quillond
      Pop $0
    ${EndIf}
    Push "install-service"
    Call Quillond
    Pop $0
    ${If} $0 != 0
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "$(ServiceSetupFailed)"
      ${EndIf}
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  ; The account: asked of an administrator at the screen; a silent install
  ; leaves it to `quillond login ACCOUNT --system` (README), and a service
  ; that ran keeps the login it had.
  ${If} $R0 == 0
  ${AndIfNot} ${Silent}
    Call AskServiceLogin
    Pop $R0
  ${EndIf}
  ${If} $R0 == 1
    Call StartService
    Pop $0
    ${If} $0 == 1
      DetailPrint "the service ${SERVICE_NAME} runs"
    ${Else}
      DetailPrint "the service ${SERVICE_NAME} did not start: see %ProgramData%\Quillon\logs\quillond.log"
    ${EndIf}
  ${Else}
    DetailPrint "the service is registered; remember its login with $\"$INSTDIR\quillond.exe$\" login ACCOUNT --system, then start it with net start ${SERVICE_NAME}"
  ${EndIf}
SectionEnd

; A program this installation ended to replace it starts again, as the user
; who installs (the installer runs without elevation), silent runs included:
; a deployment tool installs silently, and the tunnel would otherwise stay
; down until someone starts the program by hand.
Section "-StartAgain"
  ${If} $ProgramWasRunning == 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\quillon.exe"'
  ${EndIf}
SectionEnd

; The finish page's "start now" would start a second copy of a program that
; is already running again.
Function FinishShow
  ${If} $ProgramWasRunning == 1
  ${OrIf} $ServiceMode == 1
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Section "un.$(UninstallSection)" SecUnProgram
  SectionIn RO
  ${If} $ServiceMode == 1
    Call un.RemoveService
    Return
  ${EndIf}
  Call un.StopProgram
  ; Another copy's start-up value and shortcuts (portable, or installed into
  ; another folder) have the same names: only those of this one go.
  Push "Quillon"
  Call un.RemoveOwnRunValue
  Push "$SMPROGRAMS\Quillon.lnk"
  Call un.RemoveOwnLink
  ; An earlier release's entry.
  Push "$SMPROGRAMS\Quillon service setup.lnk"
  Call un.RemoveOwnLink
  Push "$DESKTOP\Quillon.lnk"
  Call un.RemoveOwnLink
  ; The uninstall entry names the folder of the last installation: one into
  ; another folder made after this one owns it now.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  Push $0
  Call un.LongPath
  Pop $0
  Push $INSTDIR
  Call un.LongPath
  Pop $1
  ${If} $0 == $1
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; What the installer wrote, then the program's own files of a run;
  ; setting.ini and whatever else is in the folder stay.
  Call un.RemoveListedFiles
  Delete "$INSTDIR\_quillonfc.exe"
  Delete "$INSTDIR\_quillonfc.ini"
  Delete "$INSTDIR\_quillonadvtmp.png"
  Delete "$INSTDIR\_quillonleftovers.lst"
  ; quillond's record of its run (quillond status reads it).
  Delete "$INSTDIR\quillond.state"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

; For the service, un.RemoveService forgets its login before its program
; goes.
Section /o "un.$(RemoveSettings)" SecUnSettings
  ${If} $ServiceMode == 1
    Return
  ${EndIf}
  Call un.RemoveRememberedLogin
  Call un.RemoveProxyPassword
  Delete "$INSTDIR\setting.ini"
  RMDir "$INSTDIR"
SectionEnd

; The service's uninstall: its login forgotten when the settings go, the
; service stopped and removed (only when it runs quillond.exe of this
; folder), then the folder, which only administrators may change, and the
; uninstall entry. A service that cannot be removed keeps its files.
Function un.RemoveService
  ${If} ${SectionIsSelected} ${SecUnSettings}
    Push "logout --system"
    Call un.Quillond
    Pop $0
  ${EndIf}
  Call un.ServiceIsOwn
  Pop $0
  ${If} $0 == 1
    Push "uninstall-service"
    Call un.Quillond
    Pop $0
    ${If} $0 != 0
      DetailPrint "$(ServiceRemoveFailed)"
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONSTOP "$(ServiceRemoveFailed)"
      ${EndIf}
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  StrCpy $0 5000
  Call un.WaitDaemonGone
  Call un.StopProgram
  SetOutPath "$TEMP"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${SERVICE_UNINSTALL_KEY}"
FunctionEnd

; The first page: for me, or the service for all users. The service needs
; administrator rights: without them the installer starts again with them
; (Windows asks), given /SERVICE, and this one ends.
Var ModeServiceButton
Function ModePageShow
  ${If} $ServiceMode == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 24u "$(ModeUser)"
  Pop $0
  ${NSD_AddStyle} $0 ${WS_GROUP}
  ${NSD_Check} $0
  ${NSD_CreateRadioButton} 0 30u 100% 36u "$(ModeService)"
  Pop $ModeServiceButton
  ${NSD_AddStyle} $ModeServiceButton ${BS_MULTILINE}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $ModeServiceButton $0
  ${If} $0 != ${BST_CHECKED}
    Return
  ${EndIf}
  Call IsAdministrator
  Pop $0
  ${If} $0 == 1
    Call EnterServiceMode
    Return
  ${EndIf}
  ClearErrors
  ExecShell "runas" "$EXEPATH" "/SERVICE"
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(NeedsAdministrator)"
    Abort
  ${EndIf}
  Quit
FunctionEnd

Function SkipForService
  ${If} $ServiceMode == 1
    Abort
  ${EndIf}
FunctionEnd

; The service's folder and sections instead of the per-user ones.
Function EnterServiceMode
  StrCpy $ServiceMode 1
  SetShellVarContext all
  StrCpy $INSTDIR "${SERVICE_DIR}"
  SectionSetFlags ${SecProgram} 0
  SectionSetFlags ${SecDesktop} 0
  SectionSetFlags ${SecService} ${SF_SELECTED}
FunctionEnd

; /SERVICE installs the service (administrator rights needed: a run without
; them ends with 740, ERROR_ELEVATION_REQUIRED, silent or not, as the first
; page would start the installer again).
Function .onInit
  !insertmacro PickLanguage
  StrCpy $ServiceMode 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SERVICE" $1
  ${IfNot} ${Errors}
    Call IsAdministrator
    Pop $1
    ${If} $1 != 1
      ${IfNot} ${Silent}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(NeedsAdministrator)"
      ${EndIf}
      SetErrorLevel 740
      Quit
    ${EndIf}
    Call EnterServiceMode
  ${EndIf}
FunctionEnd

; /RemoveSettings ticks the removal of the settings and the remembered login
; for a silent uninstall. The uninstaller of the service (in its folder) is
; run with administrator rights: started without them, it starts itself
; again with them (Windows asks) from that folder, never from a copy
; elsewhere.
Function un.onInit
  !insertmacro PickLanguage
  StrCpy $ServiceMode 0
  Push $INSTDIR
  Call un.LongPath
  Pop $0
  Push "${SERVICE_DIR}"
  Call un.LongPath
  Pop $1
  ${If} $0 == $1
    StrCpy $ServiceMode 1
    SetShellVarContext all
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveSettings" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
  ${If} $ServiceMode == 1
    Call un.IsAdministrator
    Pop $1
    ${If} $1 != 1
      ${If} ${Silent}
        SetErrorLevel 740
        Quit
      ${EndIf}
      ; With the same arguments ($CMDLINE ends before the _?= NSIS gives
      ; the copy it runs).
      ClearErrors
      ExecShell "runas" "$INSTDIR\uninstall.exe" "$0"
      ${If} ${Errors}
        MessageBox MB_OK|MB_ICONEXCLAMATION "$(NeedsAdministrator)"
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; Per-user installer of the Windows release folder: installs into
; %LOCALAPPDATA%\Programs\Quillon without administrator rights, adds the
; Start-menu shortcut (and, when chosen, one on the desktop) and the uninstall
; entry under the current user. setting.ini and the remembered login stay
; when a newer build is installed over an older one, and when the program is
; uninstalled, unless the user ticks their removal (/RemoveSettings for a
; silent uninstall).
;
; It reaches no further than its own folder: only the program and the frp
; client started from $INSTDIR are ended, the uninstaller removes the files
; the installer listed in install-files.txt and the folders they leave empty,
; and a shortcut or the Run value only when it starts the program in $INSTDIR.
;
; makensis -DFILES=NSH -DICON=ICO -DVERSION=V -DPUBLISHER=P -DOUTFILE=FILE installer.nsi
; (NSH: the release folder's files as ReleaseFolder and ReleaseFile lines, see
; install-list.nsh; scripts/windows-installer.sh writes it and runs this.)

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS Win10
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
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
!insertmacro MUI_PAGE_DIRECTORY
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

!include "processes.nsh"
!include "install-list.nsh"
!include "ownership.nsh"
!include "credentials.nsh"
!insertmacro PROCESS_FUNCTIONS ""
!insertmacro PROCESS_FUNCTIONS "un."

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
  ; How an administrator sets up the Windows service (service-setup.cmd):
  ; the entry asks for administrator rights, the RunAsUser flag (0x2000) of
  ; the link's flags at offset 0x14.
  CreateShortCut "$SMPROGRAMS\Quillon service setup.lnk" "$INSTDIR\service-setup.cmd" "" \
      "$INSTDIR\quillon.exe" 0
  FileOpen $0 "$SMPROGRAMS\Quillon service setup.lnk" a
  ${IfNot} ${Errors}
    FileSeek $0 0x15 SET
    FileReadByte $0 $1
    IntOp $1 $1 | 0x20
    FileSeek $0 0x15 SET
    FileWriteByte $0 $1
    FileClose $0
  ${EndIf}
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
    SendMessage $mui.FinishPage.Run ${BM_SETCHECK} ${BST_UNCHECKED} 0
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

Section "un.$(UninstallSection)" SecUnProgram
  SectionIn RO
  Call un.StopProgram
  ; Another copy's start-up value and shortcuts (portable, or installed into
  ; another folder) have the same names: only those of this one go.
  Push "Quillon"
  Call un.RemoveOwnRunValue
  Push "$SMPROGRAMS\Quillon.lnk"
  Call un.RemoveOwnLink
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
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.$(RemoveSettings)" SecUnSettings
  Call un.RemoveRememberedLogin
  Delete "$INSTDIR\setting.ini"
  RMDir "$INSTDIR"
SectionEnd

Function .onInit
  !insertmacro PickLanguage
FunctionEnd

; /RemoveSettings ticks the removal of the settings and the remembered login
; for a silent uninstall.
Function un.onInit
  !insertmacro PickLanguage
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RemoveSettings" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnSettings}
  ${EndIf}
FunctionEnd

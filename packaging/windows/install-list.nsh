; The files this installer wrote, one a line (relative to $INSTDIR, UTF-16) in
; $INSTDIR\install-files.txt, so that the uninstaller removes exactly those and
; then the folders it leaves empty. A folder the user chose may also hold other
; programs' files or the user's own (a DLL, a file in platforms\), and those
; stay.
;
; Each install writes the list anew. Only the list of this user's earlier
; installation into the same folder (the uninstall entry names it) passes on
; what that one wrote and this release no longer brings; a list of that name
; that was already in a chosen folder belongs to something else and is
; neither read nor carried over. A line is a file name taken literally, inside
; $INSTDIR: one with a wildcard or a character the system's file search reads
; as one, a drive, a leading \ or /, or .. is skipped, here and at uninstall.
;
; The release's files come from an include that scripts/windows-installer.sh
; writes for the release folder: one line per folder and file,
;   !insertmacro ReleaseFolder "platforms"
;   !insertmacro ReleaseFile "platforms\qwindows.dll" "/path/of/the/file"
; between OpenInstallList and CloseInstallList. Needs LogicLib.

!define INSTALL_LIST "install-files.txt"
Var InstallList

; A file an earlier release installed that goes when a newer one is
; installed over it, rather than staying listed until the uninstall: the
; Start-menu entry it had ran it as administrator from this folder, which
; the user may change.
!define RETIRED_FILE "service-setup.cmd"

!macro OpenInstallList
  ; The list of an earlier installation, to keep what it wrote and this
  ; release no longer brings (the uninstaller removes that too).
  InitPluginsDir
  Delete "$PLUGINSDIR\previous-files.txt"
  Call OwnEarlierInstallation
  Pop $0
  ${If} $0 == 1
  ${AndIf} ${FileExists} "$INSTDIR\${INSTALL_LIST}"
    CopyFiles /SILENT "$INSTDIR\${INSTALL_LIST}" "$PLUGINSDIR\previous-files.txt"
  ${EndIf}
  Delete "$INSTDIR\${INSTALL_LIST}"
  FileOpen $InstallList "$INSTDIR\${INSTALL_LIST}" w
  FileWriteUTF16LE /BOM $InstallList ""
!macroend

!macro ReleaseFolder name
  CreateDirectory "$INSTDIR\${name}"
!macroend

!macro ReleaseFile name source
  File "/oname=${name}" "${source}"
  FileWriteUTF16LE $InstallList "${name}$\r$\n"
!macroend

!macro CloseInstallList
  FileClose $InstallList
  Call CarryOverInstallList
!macroend

; One line of an install list, without its line end, in $1; $ListEnd is 1
; at the end of the file. (Testing the error flag clears it, so the caller
; is told through $ListEnd.)
Var ListEnd
!macro _ReadListLine handle
  ClearErrors
  FileReadUTF16LE ${handle} $1
  ${If} ${Errors}
    StrCpy $ListEnd 1
    StrCpy $1 ""
  ${Else}
    StrCpy $ListEnd 0
    ${TrimNewLines} $1 $1
  ${EndIf}
!macroend

!macro _ListEntryHas text
  ${If} $1 == 1
    StrCpy $2 `${text}`
    System::Call 'shlwapi::StrStrW(w r0, w r2) p.r2'
    ${If} $2 != 0
      StrCpy $1 0
    ${EndIf}
  ${EndIf}
!macroend

!macro LIST_FUNCTIONS un
; Pushes 1 when the list entry on the stack names one file inside $INSTDIR
; taken literally, else 0. Delete reads * and ? as wildcards, and the
; system's file search also reads < > and " as such.
Function ${un}ListEntryIsSafe
  Exch $0
  Push $1
  Push $2
  StrCpy $2 $0 1
  StrCpy $1 1
  ${If} $0 == ""
  ${OrIf} $2 == "\"
  ${OrIf} $2 == "/"
    StrCpy $1 0
  ${EndIf}
  !insertmacro _ListEntryHas ":"
  !insertmacro _ListEntryHas ".."
  !insertmacro _ListEntryHas "*"
  !insertmacro _ListEntryHas "?"
  !insertmacro _ListEntryHas "<"
  !insertmacro _ListEntryHas ">"
  !insertmacro _ListEntryHas '"'
  StrCpy $0 $1
  Pop $2
  Pop $1
  Exch $0
FunctionEnd
!macroend

; Pushes 1 when $INSTDIR is the folder of this user's earlier installation
; (the one its uninstall entry names), else 0.
Function OwnEarlierInstallation
  Push $0
  Push $1
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
    Push $0
    Call LongPath
    Pop $0
    Push $INSTDIR
    Call LongPath
    Pop $1
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 == $1
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; The entries of the earlier installation's list that this release does not
; bring and that are still there are appended to the new list; a retired
; file goes now.
Function CarryOverInstallList
  ${IfNot} ${FileExists} "$PLUGINSDIR\previous-files.txt"
    Return
  ${EndIf}
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  FileOpen $0 "$PLUGINSDIR\previous-files.txt" r
  ${Do}
    !insertmacro _ReadListLine $0
    ${If} $ListEnd == 1
      ${Break}
    ${EndIf}
    StrCpy $2 $1
    Push $2
    Call ListEntryIsSafe
    Pop $4
    ${If} $4 != 1
    ${OrIfNot} ${FileExists} "$INSTDIR\$2"
      ${Continue}
    ${EndIf}
    ${If} $2 == "${RETIRED_FILE}"
      Delete "$INSTDIR\$2"
      ${Continue}
    ${EndIf}
    StrCpy $4 0
    FileOpen $3 "$INSTDIR\${INSTALL_LIST}" r
    ${Do}
      !insertmacro _ReadListLine $3
      ${If} $ListEnd == 1
        ${Break}
      ${EndIf}
      ${If} $1 == $2
        StrCpy $4 1
        ${Break}
      ${EndIf}
    ${Loop}
    FileClose $3
    ${If} $4 == 0
      FileOpen $3 "$INSTDIR\${INSTALL_LIST}" a
      FileSeek $3 0 END
      FileWriteUTF16LE $3 "$2$\r$\n"
      FileClose $3
    ${EndIf}
  ${Loop}
  FileClose $0
  Delete "$PLUGINSDIR\previous-files.txt"
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Removes what the list names (and what the program's online upgrade moved
; aside beside it, NAME.old), then each folder of those files that is left
; empty, up to $INSTDIR. A line that is not one file inside $INSTDIR taken
; literally is skipped.
Function un.RemoveListedFiles
  ${IfNot} ${FileExists} "$INSTDIR\${INSTALL_LIST}"
    Return
  ${EndIf}
  Push $0
  Push $1
  Push $2
  FileOpen $0 "$INSTDIR\${INSTALL_LIST}" r
  ${Do}
    !insertmacro _ReadListLine $0
    ${If} $ListEnd == 1
      ${Break}
    ${EndIf}
    Push $1
    Call un.ListEntryIsSafe
    Pop $2
    ${If} $2 != 1
      ${Continue}
    ${EndIf}
    Delete "$INSTDIR\$1"
    Delete "$INSTDIR\$1.old"
    ${Do}
      ${GetParent} $1 $1
      ${If} $1 == ""
        ${Break}
      ${EndIf}
      RMDir "$INSTDIR\$1"
    ${Loop}
  ${Loop}
  FileClose $0
  Delete "$INSTDIR\${INSTALL_LIST}"
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Whether a shortcut or the Run value belongs to this installation: another
; copy of the program (portable, or installed into another folder) makes its
; desktop shortcut and its start-up value under the same names, and the
; uninstaller must leave those alone. Needs LogicLib. The link functions
; serve the installer too (the entry an earlier release made goes):
;   !insertmacro OWNERSHIP_FUNCTIONS ""   and   !insertmacro OWNERSHIP_FUNCTIONS "un."

!macro OWNERSHIP_FUNCTIONS un

; Pushes 1 when the path on the stack lies inside $INSTDIR, else 0. Both are
; compared in their long form and without regard to case, as Windows does.
Function ${un}InOwnFolder
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $0
  Call ${un}LongPath
  Pop $0
  Push $INSTDIR
  Call ${un}LongPath
  Pop $1
  StrCpy $1 "$1\"
  StrLen $2 $1
  StrCpy $3 $0 $2
  ${If} $3 == $1
  ${AndIf} $1 != "\"
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Pushes the program a shell link (.lnk, path on the stack) starts, read
; through the shell's own link object; empty when it cannot be read. The
; link's item list comes first: Wine keeps the plain path only in the ANSI
; code page, which turns the Chinese characters of a folder name into "?".
Function ${un}LinkTarget
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $4 ""
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, \
      g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i.r2'
  ${If} $2 == 0
    ; IPersistFile: QueryInterface is slot 0, Load slot 5 (STGM_READ);
    ; IShellLinkW: GetPath slot 3, GetIDList slot 4; Release slot 2.
    System::Call '$1->0(g "{0000010b-0000-0000-C000-000000000046}", *p .r3) i.r2'
    ${If} $2 == 0
      System::Call '$3->5(w r0, i 0) i.r2'
      ${If} $2 == 0
        StrCpy $5 0
        System::Call '$1->4(*p .r5) i.r2'
        ${If} $2 == 0
        ${AndIf} $5 != 0
          System::Call 'shell32::SHGetPathFromIDListW(p r5, w .r4) i.r2'
          ${If} $2 == 0
            StrCpy $4 ""
          ${EndIf}
          System::Call 'ole32::CoTaskMemFree(p r5)'
        ${EndIf}
        ${If} $4 == ""
          System::Call '$1->3(w .r4, i ${NSIS_MAX_STRLEN}, p 0, i 0) i.r2'
          ${If} $2 != 0
            StrCpy $4 ""
          ${EndIf}
        ${EndIf}
      ${EndIf}
      System::Call '$3->2()'
    ${EndIf}
    System::Call '$1->2()'
  ${EndIf}
  StrCpy $0 $4
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes the shell link whose path is on the stack when it starts a program
; in $INSTDIR.
Function ${un}RemoveOwnLink
  Exch $0
  Push $1
  ${If} ${FileExists} $0
    Push $0
    Call ${un}LinkTarget
    Pop $1
    ${If} $1 != ""
      Push $1
      Call ${un}InOwnFolder
      Pop $1
      ${If} $1 == 1
        Delete $0
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

!macroend

; Removes the value NAME (on the stack) under the user's Run key when the
; program it starts is in $INSTDIR. The program writes its path in quotes.
Function un.RemoveOwnRunValue
  Exch $0
  Push $1
  Push $2
  Push $3
  ReadRegStr $1 HKCU "${RUN_KEY}" $0
  StrCpy $2 $1 1
  ${If} $2 == '"'
    StrCpy $1 $1 "" 1
    StrCpy $2 0
    ${Do}
      StrCpy $3 $1 1 $2
      ${If} $3 == '"'
      ${OrIf} $3 == ""
        ${Break}
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    StrCpy $1 $1 $2
  ${EndIf}
  ${If} $1 != ""
    Push $1
    Call un.InOwnFolder
    Pop $1
    ${If} $1 == 1
      DeleteRegValue HKCU "${RUN_KEY}" $0
    ${EndIf}
  ${EndIf}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The remembered login's password lives in the user's credential store, as
; the generic credential "Quillon/ACCOUNT" (src/platform/windows/SecretStore.cpp),
; not in setting.ini. This installation's accounts are named in its
; setting.ini, section QUILLON_C: edUSERNAME (the last account) and
; StoredAccounts (a JSON list of those whose password the program put into
; the store), each in the program's encoding, Base64 three times over. Only
; their credentials go: a copy of the program in another folder may remember
; another account. The password of the proxy the tunnel goes through, when
; it asks for a login, is there too: "Quillon/proxy:USER@HOST:PORT"
; (src/model/TunnelProxyChoice.cpp), for the ProxyUser, ProxyHost and
; ProxyPort of the same section. Needs LogicLib and WordFunc; uninstaller
; only.

; The setting value on the stack decoded (three Base64 steps, then UTF-8);
; empty when it is empty or not in that form. crypt32's decoder skips the
; line breaks the inner steps carry.
Function un.DecodeSetting
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $3 0
  ${If} $0 != ""
    ; CRYPT_STRING_BASE64 = 1; the first step reads the text itself.
    System::Call 'crypt32::CryptStringToBinaryW(w r0, i 0, i 1, p 0, *i 0 r1, p 0, p 0) i.r2'
    ${If} $2 <> 0
      IntOp $4 $1 + 1
      System::Alloc $4
      Pop $3
      System::Call 'crypt32::CryptStringToBinaryW(w r0, i 0, i 1, p r3, *i r1 r1, p 0, p 0) i.r2'
    ${EndIf}
    ; The two inner steps read the bytes of the step before.
    ${For} $5 1 2
      ${If} $2 <> 0
        System::Call 'crypt32::CryptStringToBinaryA(p r3, i r1, i 1, p 0, *i 0 r4, p 0, p 0) i.r2'
        ${If} $2 <> 0
          IntOp $0 $4 + 1
          System::Alloc $0
          Pop $0
          System::Call 'crypt32::CryptStringToBinaryA(p r3, i r1, i 1, p r0, *i r4 r4, p 0, p 0) i.r2'
          System::Free $3
          StrCpy $3 $0
          StrCpy $1 $4
        ${EndIf}
      ${EndIf}
    ${Next}
    StrCpy $0 ""
    ${If} $2 <> 0
      ; System::Alloc clears its memory: the text ends in a zero byte.
      System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r3, i -1, w .r0, i ${NSIS_MAX_STRLEN}) i.r2'
      ${If} $2 == 0
        StrCpy $0 ""
      ${EndIf}
    ${EndIf}
    ${If} $3 != 0
      System::Free $3
    ${EndIf}
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes from the credential store the passwords of the accounts the
; setting.ini of $INSTDIR names. Called before setting.ini goes.
Function un.RemoveRememberedLogin
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  Push $R8
  Push $R9
  ReadINIStr $R0 "$INSTDIR\setting.ini" "QUILLON_C" "edUSERNAME"
  Push $R0
  Call un.DecodeSetting
  Pop $R5
  ReadINIStr $R0 "$INSTDIR\setting.ini" "QUILLON_C" "StoredAccounts"
  Push $R0
  Call un.DecodeSetting
  Pop $R6
  ${If} $R5 != ""
  ${OrIf} $R6 != ""
    System::Call 'advapi32::CredEnumerateW(w "Quillon/*", i 0, *i 0 R1, *p 0 R7) i.R0'
    ${If} $R0 <> 0
      StrCpy $R8 $R7
      ${For} $R9 1 $R1
        ; CREDENTIALW: Flags, Type, TargetName, ...
        System::Call '*$R8(p .R0)'
        System::Call '*$R0(i, i .R2, w .R3)'
        StrCpy $R4 $R3 8
        ${If} $R2 == 1
        ${AndIf} $R4 == "Quillon/"
          StrCpy $R4 $R3 "" 8
          StrCpy $R0 0
          ${If} $R4 == $R5
            StrCpy $R0 1
          ${ElseIf} $R6 != ""
          ${AndIf} $R4 != ""
            ; The account as a JSON string, as the program writes it.
            ${WordReplace} $R4 "\" "\\" "+" $R2
            ${WordReplace} $R2 '"' '\"' "+" $R2
            System::Call 'shlwapi::StrStrIW(w R6, w `"$R2"`) p.R2'
            ${If} $R2 != 0
              StrCpy $R0 1
            ${EndIf}
          ${EndIf}
          ${If} $R0 == 1
            System::Call 'advapi32::CredDeleteW(w R3, i 1, i 0) i.R0'
            DetailPrint "remembered login of $R4 removed: $R0"
          ${EndIf}
        ${EndIf}
        IntPtrOp $R8 $R8 + ${NSIS_PTR_SIZE}
      ${Next}
      System::Call 'advapi32::CredFree(p R7)'
    ${EndIf}
  ${EndIf}
  Pop $R9
  Pop $R8
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
FunctionEnd

; Pushes the path of a copy of $INSTDIR\setting.ini in UTF-16 (in
; $PLUGINSDIR), or "" when there is none. The program writes the file in
; UTF-8 without a byte order mark, which the system's profile functions
; (ReadINIStr) read in the ANSI code page: a proxy user or host with Chinese
; characters would come back as other characters there. Read from this copy,
; values are trimmed and stripped of surrounding quotes as the program's own
; reader does.
Function un.SettingsInUtf16
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 ""
  StrCpy $6 ""
  ClearErrors
  FileOpen $0 "$INSTDIR\setting.ini" r
  ${IfNot} ${Errors}
    System::Call 'kernel32::GetFileSize(p r0, p 0) i.r1'
    ; The program keeps it far smaller; anything larger is not its file.
    ${If} $1 > 0
    ${AndIf} $1 < 1048576
      IntOp $2 $1 + 4
      System::Alloc $2
      Pop $2
      System::Call 'kernel32::ReadFile(p r0, p r2, i r1, *i 0 r3, p 0) i.r4'
      ${If} $4 <> 0
        System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r2, i r3, p 0, i 0) i.r4'
      ${EndIf}
      ${If} $4 > 0
        IntOp $5 $4 + 1
        IntOp $5 $5 * 2
        System::Alloc $5
        Pop $5
        System::Call 'kernel32::MultiByteToWideChar(i 65001, i 0, p r2, i r3, p r5, i r4) i.r4'
      ${EndIf}
      System::Free $2
      ${If} $4 > 0
        ; The copy's own byte order mark, then the text without the one
        ; the file may have begun with.
        StrCpy $2 $5
        System::Call '*$5(&i2 .r3)'
        IntOp $3 $3 & 0xFFFF
        ${If} $3 = 0xFEFF
          IntPtrOp $2 $2 + 2
          IntOp $4 $4 - 1
        ${EndIf}
        InitPluginsDir
        StrCpy $6 "$PLUGINSDIR\setting-utf16.ini"
        FileOpen $1 $6 w
        FileWriteUTF16LE /BOM $1 ""
        IntOp $4 $4 * 2
        System::Call 'kernel32::WriteFile(p r1, p r2, i r4, *i 0 r3, p 0) i.r4'
        FileClose $1
        ${If} $4 == 0
          Delete $6
          StrCpy $6 ""
        ${EndIf}
      ${EndIf}
      ${If} $5 != ""
      ${AndIf} $5 != 0
        System::Free $5
      ${EndIf}
    ${EndIf}
    FileClose $0
  ${EndIf}
  StrCpy $0 $6
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes from the credential store the password of the proxy the
; setting.ini of $INSTDIR names (whatever ProxyMode now says: a proxy chosen
; earlier keeps its password there). Called before setting.ini goes.
Function un.RemoveProxyPassword
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Call un.SettingsInUtf16
  Pop $0
  ${If} $0 != ""
    ReadINIStr $1 $0 "QUILLON_C" "ProxyHost"
    ReadINIStr $2 $0 "QUILLON_C" "ProxyPort"
    ReadINIStr $3 $0 "QUILLON_C" "ProxyUser"
    Delete $0
    ; The port as the program reads it: a decimal number (IntOp would read
    ; a leading 0 as octal).
    ${Do}
      StrCpy $4 $2 1
      ${If} $4 != "0"
        ${Break}
      ${EndIf}
      StrCpy $2 $2 "" 1
    ${Loop}
    IntOp $4 $2 + 0
    ${If} $1 != ""
    ${AndIf} $3 != ""
    ${AndIf} $4 > 0
    ${AndIf} "$4" == "$2"
      StrCpy $1 "Quillon/proxy:$3@$1:$4"
      System::Call 'advapi32::CredDeleteW(w r1, i 1, i 0) i.r2'
      DetailPrint "password of the proxy $1 removed: $2"
    ${EndIf}
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

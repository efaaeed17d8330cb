; The remembered login's password lives in the user's credential store, as
; the generic credential "Quillon/ACCOUNT" (src/platform/windows/SecretStore.cpp),
; not in setting.ini. This installation's accounts are named in its
; setting.ini, section QUILLON_C: edUSERNAME (the last account) and
; StoredAccounts (a JSON list of those whose password the program put into
; the store), each in the program's encoding, Base64 three times over. Only
; their credentials go: a copy of the program in another folder may remember
; another account. Needs LogicLib and WordFunc; uninstaller only.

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

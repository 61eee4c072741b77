; What installer/app_id.nsh builds, read back by the system's own property
; functions: the key as text and the value as text, one line each, into
; app-id-layout.txt beside this program. The installer hands the same
; structures to the shortcut's property store, which under Wine keeps nothing.
;   makensis -DIDENTIFIER=... -DINSTALLER_DIR=<installer folder> -DOUTFILE=<exe> app_id_layout.nsi
Target amd64-unicode
OutFile "${OUTFILE}"
RequestExecutionLevel user
SilentInstall silent
!include "LogicLib.nsh"
!include "${INSTALLER_DIR}/app_id.nsh"

Section
  !insertmacro AppIdProperty r4 r5 r6
  System::Call 'propsys::PSStringFromPropertyKey(p r4, w .r7, i 128) i .r0'
  System::Call 'propsys::PropVariantToStringAlloc(p r6, *p .r8) i .r1'
  StrCpy $9 ""
  ${If} $1 = 0
    System::Call 'kernel32::lstrcpynW(w .r9, p r8, i ${NSIS_MAX_STRLEN})'
    System::Call 'ole32::CoTaskMemFree(p r8)'
  ${EndIf}
  System::Free $6
  System::Free $5
  System::Free $4
  FileOpen $2 "$EXEDIR\app-id-layout.txt" w
  FileWrite $2 "key $0 $7$\r$\nvalue $1 $9$\r$\n"
  FileClose $2
SectionEnd

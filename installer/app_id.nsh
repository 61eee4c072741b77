; The shell's application id property (PKEY_AppUserModel_ID) as a property
; store takes it, built with the System plug-in:
;   !insertmacro AppIdProperty r4 r5 r6
; leaves in $4 the key, in $5 the text ${IDENTIFIER} and in $6 the value (a
; VT_LPWSTR variant over that text); System::Free all three afterwards.
!define PKEY_APP_USER_MODEL "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
!define PID_APP_USER_MODEL_ID 5
!define VT_LPWSTR 31

!macro AppIdProperty KEY TEXT VALUE
  System::Call '*(g "${PKEY_APP_USER_MODEL}", i ${PID_APP_USER_MODEL_ID}) p .${KEY}'
  System::Call '*(&w129 "${IDENTIFIER}") p .${TEXT}'
  ; PROPVARIANT: the type, three reserved words, then the pointer.
  System::Call '*(&i2 ${VT_LPWSTR}, &i2 0, &i4 0, p ${TEXT}, p 0) p .${VALUE}'
!macroend

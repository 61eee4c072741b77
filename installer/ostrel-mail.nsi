; Per-user installer of the Windows build (NSIS, Unicode).
;   makensis -DPRODUCT=... -DVERSION=... -DIDENTIFIER=... -DBINDIR=<folder with the exe and DLLs>
;            -DOUTFILE=<installer.exe> installer/ostrel-mail.nsi
; Switches, as the updater passes them:
;   /S        silent            /P  passive: progress only, no questions
;   /R        start the program when done
;   /UPDATE   installing over a running copy that has just quit
;   /ARGS ... everything after it is handed to the started program
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "StrFunc.nsh"
${StrStr}

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${IDENTIFIER}" "InstallDir"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"

Var Passive
Var Restart
Var Update
Var LaunchArgs

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  ${GetParameters} $0
  ; The program's own arguments come last and may look like switches.
  ${StrStr} $1 $0 "/ARGS"
  StrCpy $LaunchArgs ""
  StrCmp $1 "" switches
  StrLen $2 "/ARGS"
  StrCpy $LaunchArgs $1 "" $2
  ; Drop the blank after /ARGS.
  StrCpy $3 $LaunchArgs 1
  StrCmp $3 " " 0 +2
  StrCpy $LaunchArgs $LaunchArgs "" 1
  StrLen $2 $1
  StrLen $4 $0
  IntOp $4 $4 - $2
  StrCpy $0 $0 $4
switches:
  ${GetOptions} $0 "/P" $1
  IfErrors +2
  StrCpy $Passive 1
  ${GetOptions} $0 "/R" $1
  IfErrors +2
  StrCpy $Restart 1
  ${GetOptions} $0 "/UPDATE" $1
  IfErrors +2
  StrCpy $Update 1
FunctionEnd

Function SkipWhenPassive
  StrCmp $Passive 1 0 +2
  Abort
FunctionEnd

Section "Program"
  SetOutPath "$INSTDIR"
  ; An update starts right after the old copy quit: give its files a moment.
  StrCmp $Update 1 0 +2
  Sleep 1000
  File "${BINDIR}\ostrel-mail.exe"
  File "${BINDIR}\WebView2Loader.dll"
  File "${BINDIR}\libsodium.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\${IDENTIFIER}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ostrel-mail.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; Updates keep the user's shortcuts as they are.
  StrCmp $Update 1 done
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ostrel-mail.exe"
done:
  StrCmp $Restart 1 launch
  StrCmp $Update 1 launch
  Return
launch:
  Exec '"$INSTDIR\ostrel-mail.exe" $LaunchArgs'
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\ostrel-mail.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\libsodium.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${IDENTIFIER}"
  ; The user's data (settings, saved session) stays in %APPDATA%.
SectionEnd

; Mail links: offered to Default Apps as a mailto: handler for this user.
; The user picks the default; the program never makes itself one.
!define /ifndef MAILTO_PROGID "OstrelMail.mailto"
!define CAPABILITIES_KEY "Software\${IDENTIFIER}\Capabilities"
Section "Mail links"
  WriteRegStr HKCU "Software\Classes\${MAILTO_PROGID}" "" "${PRODUCT} mail link"
  WriteRegStr HKCU "Software\Classes\${MAILTO_PROGID}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${MAILTO_PROGID}\DefaultIcon" "" "$INSTDIR\ostrel-mail.exe,0"
  WriteRegStr HKCU "Software\Classes\${MAILTO_PROGID}\shell\open\command" "" '"$INSTDIR\ostrel-mail.exe" "%1"'
  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationName" "${PRODUCT}"
  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationDescription" "${PRODUCT}"
  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationIcon" "$INSTDIR\ostrel-mail.exe,0"
  WriteRegStr HKCU "${CAPABILITIES_KEY}\URLAssociations" "mailto" "${MAILTO_PROGID}"
  WriteRegStr HKCU "Software\RegisteredApplications" "${PRODUCT}" "${CAPABILITIES_KEY}"
SectionEnd
Section "un.Mail links"
  DeleteRegValue HKCU "Software\RegisteredApplications" "${PRODUCT}"
  DeleteRegKey HKCU "${CAPABILITIES_KEY}"
  DeleteRegKey HKCU "Software\Classes\${MAILTO_PROGID}"
SectionEnd

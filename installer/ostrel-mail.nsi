; Per-user 64-bit installer of the Windows build (NSIS).
;   makensis -DPRODUCT=... -DPUBLISHER=... -DVERSION=... -DIDENTIFIER=... -DICON=...
;            -DRUNTIME_URL=<where to get the web view runtime>
;            -DBINDIR=<folder with the exe and DLLs> -DOUTFILE=<installer.exe> installer/ostrel-mail.nsi
; Switches, as the updater passes them:
;   /S        silent            /P  passive: progress only, no questions
;   /R        start the program when done
;   /UPDATE   installing over a copy that is quitting (or has just quit)
;   /ARGS ... everything after it is handed to the started program
; The uninstaller keeps the user's data folder unless /REMOVEDATA is given
; (or the matching box is ticked).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; A file that cannot be written stops the installation, never skips the file.
AllowSkipFiles off

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "StrFunc.nsh"
${StrStr}
${UnStrStr}

!include /CHARSET=UTF8 "languages.nsh"

; How long the installer and the uninstaller wait for a running copy to end
; before they ask (quitting copies save their session for up to 5 seconds).
!ifndef WAIT_SECONDS
  !define WAIT_SECONDS 20
!endif
!define /math WAIT_STEPS ${WAIT_SECONDS} * 4

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SETTINGS_KEY "Software\${IDENTIFIER}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PROGRAM_EXE "ostrel-mail.exe"
!define MAILTO_PROGID "OstrelMail.mailto"
!define CAPABILITIES_KEY "${SETTINGS_KEY}\Capabilities"
; Where the web view runtime records its version: per machine (a 32-bit
; key on 64-bit Windows) and per user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
; New files are unpacked here first and old ones parked here while they are
; swapped, so that a failed update puts the old files back.
!define STAGE_NEW "update-new"
!define STAGE_OLD "update-old"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

; Every file of the program, in one list for installing, waiting and removing.
!macro ForEachProgramFile MACRO
  !insertmacro ${MACRO} "${PROGRAM_EXE}"
  !insertmacro ${MACRO} "WebView2Loader.dll"
  !insertmacro ${MACRO} "libsodium.dll"
!macroend

Var Passive
Var Restart
Var Update
Var LaunchArgs
Var SwapFailed

Page directory SkipWhenPassiveOrUpdate
Page instfiles
UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

; ---------------------------------------------------------------------------
; Waiting for a running copy. A running program's files cannot be opened for
; writing; once every file can, the program has ended. $R0 names a busy file.

!macro CheckFileFree NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    ClearErrors
    FileOpen $R1 "$INSTDIR\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR\${NAME}"
    ${Else}
      FileClose $R1
    ${EndIf}
  ${EndIf}
!macroend

!macro WaitFunction PREFIX MESSAGE
Function ${PREFIX}WaitForProgramToEnd
  StrCpy $R2 0
  ${Do}
    StrCpy $R0 ""
    !insertmacro ForEachProgramFile CheckFileFree
    ${If} $R0 == ""
      Return
    ${EndIf}
    ${If} $R2 == 0
      DetailPrint "$(WaitingToClose)"
    ${EndIf}
    ${If} $R2 >= ${WAIT_STEPS}
      DetailPrint "$(FileInUse)"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(${MESSAGE})" /SD IDCANCEL IDRETRY retry
      DetailPrint "$(NothingChanged)"
      SetErrorLevel 3
      Abort
    retry:
      StrCpy $R2 0
    ${EndIf}
    Sleep 250
    IntOp $R2 $R2 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro WaitFunction "" StillRunningUpdate
!insertmacro WaitFunction "un." StillRunningRemove

; ---------------------------------------------------------------------------
; Installing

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
  Call CheckRuntime
FunctionEnd

; The program cannot start without the web view runtime: say so, install nothing.
Function CheckRuntime
  SetRegView 64
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs the WebView2 Runtime, which is not installed on this computer.\
$\r$\n$\r$\nGet it from ${RUNTIME_URL}, install it and run this installer again." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
FunctionEnd

Function SkipWhenPassiveOrUpdate
  ; An update goes where the program already is.
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

!macro ClearStagedFile NAME
  Delete "$INSTDIR\${STAGE_NEW}\${NAME}"
  Delete "$INSTDIR\${STAGE_OLD}\${NAME}"
!macroend

Function ClearStage
  !insertmacro ForEachProgramFile ClearStagedFile
  RMDir "$INSTDIR\${STAGE_NEW}"
  RMDir "$INSTDIR\${STAGE_OLD}"
FunctionEnd

!macro StageFile NAME
  File "/oname=$INSTDIR\${STAGE_NEW}\${NAME}" "${BINDIR}\${NAME}"
!macroend

!macro SwapInFile NAME
  ${If} $SwapFailed == 0
    ClearErrors
    ${If} ${FileExists} "$INSTDIR\${NAME}"
      Rename "$INSTDIR\${NAME}" "$INSTDIR\${STAGE_OLD}\${NAME}"
    ${EndIf}
    ${IfNot} ${Errors}
      Rename "$INSTDIR\${STAGE_NEW}\${NAME}" "$INSTDIR\${NAME}"
    ${EndIf}
    ${If} ${Errors}
      StrCpy $R0 "$INSTDIR\${NAME}"
      DetailPrint "$(CouldNotReplace)"
      StrCpy $SwapFailed 1
    ${EndIf}
  ${EndIf}
!macroend

!macro RestoreOldFile NAME
  ${If} ${FileExists} "$INSTDIR\${STAGE_OLD}\${NAME}"
    Delete "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${STAGE_OLD}\${NAME}" "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

; The shortcut carries the AppUserModelID the program sets for itself at
; start: the taskbar then groups the program's windows under the shortcut,
; a pinned copy stays the program's, and notifications are named after it.
; CreateShortCut cannot write it; the shell's link object does, through its
; property store (COM by vtable index with the System plug-in).
!define CLSID_SHELL_LINK "{00021401-0000-0000-C000-000000000046}"
!define IID_SHELL_LINK_W "{000214F9-0000-0000-C000-000000000046}"
!define IID_PERSIST_FILE "{0000010B-0000-0000-C000-000000000046}"
!define IID_PROPERTY_STORE "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}"
!define STGM_READWRITE 2
!include "app_id.nsh"

; $R0: the shortcut. A step that fails is said in the details; the shortcut
; itself still starts the program.
Function SetShortcutAppId
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $1 0
  StrCpy $2 0
  StrCpy $3 0
  System::Call 'ole32::CoCreateInstance(g "${CLSID_SHELL_LINK}", p 0, i 1, g "${IID_SHELL_LINK_W}", *p .r1) i .r0'
  ${If} $0 = 0
    System::Call '$1->0(g "${IID_PERSIST_FILE}", *p .r2) i .r0'  ; QueryInterface
  ${EndIf}
  ${If} $0 = 0
    System::Call '$2->5(w R0, i ${STGM_READWRITE}) i .r0'  ; IPersistFile::Load
  ${EndIf}
  ${If} $0 = 0
    System::Call '$1->0(g "${IID_PROPERTY_STORE}", *p .r3) i .r0'  ; QueryInterface
  ${EndIf}
  ${If} $0 = 0
    !insertmacro AppIdProperty r4 r5 r6
    System::Call '$3->6(p r4, p r6) i .r0'  ; IPropertyStore::SetValue
    ${If} $0 = 0
      System::Call '$3->7() i .r0'  ; IPropertyStore::Commit
    ${EndIf}
    System::Free $6
    System::Free $5
    System::Free $4
  ${EndIf}
  ${If} $0 = 0
    System::Call '$2->6(w R0, i 1) i .r0'  ; IPersistFile::Save
  ${EndIf}
  ${If} $0 <> 0
    IntFmt $0 "0x%08X" $0
    DetailPrint "The shortcut's application id could not be set: $0"
  ${EndIf}
  ${If} $3 <> 0
    System::Call '$3->2()'
  ${EndIf}
  ${If} $2 <> 0
    System::Call '$2->2()'
  ${EndIf}
  ${If} $1 <> 0
    System::Call '$1->2()'
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Section "Program"
  ; Passive runs show their progress and close by themselves.
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
  SetOutPath "$INSTDIR"
  Call WaitForProgramToEnd
  ; Unpack everything beside the installation first: a failure here (a full
  ; disk, say) leaves the installed files untouched.
  Call ClearStage
  CreateDirectory "$INSTDIR\${STAGE_NEW}"
  CreateDirectory "$INSTDIR\${STAGE_OLD}"
  !insertmacro ForEachProgramFile StageFile
  ; Then swap file by file; renames within one folder do not fail half way.
  StrCpy $SwapFailed 0
  !insertmacro ForEachProgramFile SwapInFile
  ${If} $SwapFailed == 1
    !insertmacro ForEachProgramFile RestoreOldFile
    Call ClearStage
    MessageBox MB_OK|MB_ICONSTOP "$(UpdateKeptOld)" /SD IDOK
    SetErrorLevel 4
    Abort
  ${EndIf}
  Call ClearStage

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; Updates keep the user's shortcuts as they are, but for the application
  ; id, which an older version's shortcut lacks.
  ${If} $Update != 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM_EXE}" "" \
      "$INSTDIR\${PROGRAM_EXE}" 0 SW_SHOWNORMAL "" "$(ShortcutDescription)"
  ${EndIf}
  ${If} ${FileExists} "$SMPROGRAMS\${PRODUCT}.lnk"
    StrCpy $R0 "$SMPROGRAMS\${PRODUCT}.lnk"
    Call SetShortcutAppId
  ${EndIf}
  ${If} $Restart == 1
  ${OrIf} $Update == 1
    Exec '"$INSTDIR\${PROGRAM_EXE}" $LaunchArgs'
  ${EndIf}
SectionEnd

Function .onInstFailed
  Call ClearStage
FunctionEnd

; ---------------------------------------------------------------------------
; Removing

; Per-user registrations the program or the installer made. Registrations
; added later (protocol or file handlers) are removed here too.
!macro RemoveUserRegistrations
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The settings key holds the mail-link capabilities too.
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  DeleteRegValue HKCU "Software\RegisteredApplications" "${PRODUCT}"
  DeleteRegKey HKCU "Software\Classes\${MAILTO_PROGID}"
  ; Launch at login, only when it starts this copy.
  ClearErrors
  ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
  ${IfNot} ${Errors}
    ${UnStrStr} $1 $0 "$INSTDIR\${PROGRAM_EXE}"
    ${If} $1 != ""
      DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
    ${EndIf}
  ${EndIf}
!macroend

!macro RemoveProgramFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Section "un.${PRODUCT}" SecUnProgram
  SectionIn RO
  Call un.WaitForProgramToEnd
  !insertmacro ForEachProgramFile RemoveProgramFile
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  !insertmacro RemoveUserRegistrations
SectionEnd

; The data folder (settings, saved sign-in, web data) stays unless asked for.
!if "${IDENTIFIER}" == ""
  !error "IDENTIFIER names the data folder and must not be empty"
!endif
Section /o "un.$(DataSection)" SecUnData
  RMDir /r "$APPDATA\${IDENTIFIER}"
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; Mail links: offered to Default Apps as a mailto: handler for this user.
; The user picks the default; the program never makes itself one.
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

; The per-user installer of Quorin for 64-bit Windows. No administrator rights: the
; program goes to the user's own programs folder, its entry in Apps & features and
; its Start menu shortcut belong to the current user.
;
; Defines given by the build (cmake/WindowsPackage.cmake):
;   VERSION      the four-part version, e.g. 2.0.0.0
;   STAGE        the folder holding the release's files
;   OUTFILE      the installer to write
;   APP_ID       the AppUserModelID the program gives its windows
;   RUNTIME_URL  the web view runtime's download page
;   PRODUCT_URL  the product page
;   SIGN         (optional) the command that signs a file in place, given its path
;
; Switches: /S installs or uninstalls silently (a running copy is asked to end; the
; settings and the pages' data stay); /D=<folder> (last) installs elsewhere. The
; uninstaller takes /REMOVEDATA to remove the settings and data as well.
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh
!include Win\COM.nsh
!include Win\Propkey.nsh

!define PRODUCT "Quorin"
!define PUBLISHER "The Quorin developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorin"
!define SETTINGS_KEY "SOFTWARE\Quorin"
!define DATA_FOLDER "$LOCALAPPDATA\Quorin"
!define SHORTCUT "$SMPROGRAMS\Quorin.lnk"
!define RUNTIME_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WINDOW_CLASS "QuorinWindow"

!ifdef SIGN
  !finalize '${SIGN} "%1"' = 0
  !uninstfinalize '${SIGN} "%1"' = 0
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Quorin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${STAGE}\quorin.ico"
!define MUI_UNICON "${STAGE}\quorin.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\quorin.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\FIRST-STEPS.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ShowFirstSteps)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UninstallKeepsData)"
; No description box: the list takes its width, so the data box's text is whole.
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

; The pages come in the user's language: Persian on a Persian Windows (right to
; left), English elsewhere. The uninstaller chooses the same way.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"

LangString ShowFirstSteps ${LANG_ENGLISH} "Show the first steps"
LangString ShowFirstSteps ${LANG_FARSI} "نمایش نخستین گام‌ها"
LangString UninstallKeepsData ${LANG_ENGLISH} "Quorin's files are removed. Your settings and the pages' data stay for a later install unless you tick the box below."
LangString UninstallKeepsData ${LANG_FARSI} "پرونده‌های Quorin پاک می‌شوند. تنظیمات شما و داده‌های صفحه‌ها برای نصب بعدی می‌مانند، مگر آنکه کادر زیر را علامت بزنید."
LangString UninstallDataSection ${LANG_ENGLISH} "Also remove my settings and the pages' data"
LangString UninstallDataSection ${LANG_FARSI} "تنظیمات من و داده‌های صفحه‌ها را هم پاک کن"
LangString AskToClose ${LANG_ENGLISH} "Quorin is running and has to end before its files can change.$\r$\nChoose OK to ask it to close."
LangString AskToClose ${LANG_FARSI} "Quorin در حال اجراست و پیش از تغییر پرونده‌هایش باید بسته شود.$\r$\nبرای درخواست بستن آن «تأیید» را بزنید."
LangString StillRunning ${LANG_ENGLISH} "Quorin is still running. Close it, then run this again."
LangString StillRunning ${LANG_FARSI} "Quorin هنوز در حال اجراست. آن را ببندید و سپس این برنامه را دوباره اجرا کنید."
LangString RemovingInstalled ${LANG_ENGLISH} "Removing the installed version from"
LangString RemovingInstalled ${LANG_FARSI} "برداشتن نسخهٔ نصب‌شده از"
LangString RuntimeMissingDetail ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is not installed:"
LangString RuntimeMissingDetail ${LANG_FARSI} "Microsoft Edge WebView2 Runtime نصب نشده است:"
LangString RuntimeMissing ${LANG_ENGLISH} "Quorin shows its pages with the Microsoft Edge WebView2 Runtime, which this computer does not have yet.$\r$\n$\r$\nChoose Yes to open the runtime's download page (${RUNTIME_URL}) in your browser; install it before you start Quorin."
LangString RuntimeMissing ${LANG_FARSI} "Quorin صفحه‌هایش را با Microsoft Edge WebView2 Runtime نشان می‌دهد که هنوز روی این رایانه نیست.$\r$\n$\r$\nبرای باز کردن صفحهٔ دریافت آن (${RUNTIME_URL}) در مرورگر «بله» را بزنید؛ پیش از اجرای Quorin آن را نصب کنید."

; Asks every running copy to end (its windows get a close request) and waits for
; them; when one is still there, says that it must be closed and gives up.
!macro CLOSE_RUNNING_COPIES un
Function ${un}CloseRunningCopies
  FindWindow $0 "${WINDOW_CLASS}" ""
  ${If} $0 = 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$(AskToClose)" IDOK +2
    Abort
  ${EndIf}
  StrCpy $1 0
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}" ""
    ${If} $0 = 0
      Return
    ${EndIf}
    ${If} $1 >= 40
      MessageBox MB_OK|MB_ICONSTOP "$(StillRunning)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=1000
    Sleep 250
    IntOp $1 $1 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPIES ""
!insertmacro CLOSE_RUNNING_COPIES "un."

; $R9: 1 when one of the web view runtime's three registrations counts (a version
; that is not empty and not 0.0.0.0, or else a name).
!macro RUNTIME_PLACE view root key
  ${If} $R9 = 0
    SetRegView ${view}
    ReadRegStr $R7 ${root} "${key}\${RUNTIME_ID}" "pv"
    ReadRegStr $R8 ${root} "${key}\${RUNTIME_ID}" "name"
    ${If} $R7 != ""
    ${AndIf} $R7 != "0.0.0.0"
      StrCpy $R9 1
    ${ElseIf} $R8 != ""
      StrCpy $R9 1
    ${EndIf}
  ${EndIf}
!macroend

Function CheckWebViewRuntime
  StrCpy $R9 0
  !insertmacro RUNTIME_PLACE 32 HKLM "SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients"
  !insertmacro RUNTIME_PLACE 64 HKLM "SOFTWARE\Microsoft\EdgeUpdate\Clients"
  !insertmacro RUNTIME_PLACE 32 HKCU "Software\Microsoft\EdgeUpdate\Clients"
  SetRegView 64
  ${If} $R9 = 0
    DetailPrint "$(RuntimeMissingDetail) ${RUNTIME_URL}"
    MessageBox MB_YESNO|MB_ICONINFORMATION "$(RuntimeMissing)" /SD IDNO IDNO +2
    ExecShell "open" "${RUNTIME_URL}"
  ${EndIf}
FunctionEnd

; Gives the Start menu shortcut the program's AppUserModelID, so that the taskbar
; puts the program's windows under it.
Function SetShortcutAppId
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("${SHORTCUT}",${STGM_READWRITE})'
      ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
      ${If} $2 P<> 0
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,w "${APP_ID}")p.r4'
        ${IPropertyStore::SetValue} $2 '($3,$4)'
        ${IPropertyStore::Commit} $2 ""
        System::Free $3
        System::Free $4
        ${IUnknown::Release} $2 ""
      ${EndIf}
      ${IPersistFile::Save} $1 '("${SHORTCUT}",1)'
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetRegView 64
  SetShellVarContext current
FunctionEnd

Section "Quorin" SectionProgram
  SectionIn RO
  Call CloseRunningCopies
  ; An installed copy is removed in place first (its uninstaller, silent, keeps the
  ; settings and the pages' data), so no file of an older version is left over.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    DetailPrint "$(RemovingInstalled) $0"
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "${STAGE}\quorin.exe"
  File "${STAGE}\WebView2Loader.dll"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICES.txt"
  File "${STAGE}\FIRST-STEPS.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  Delete "${SHORTCUT}"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\quorin.exe" "" "$INSTDIR\quorin.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorin.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${PRODUCT_URL}"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  IntFmt $1 "0x%08X" $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1

  Call CheckWebViewRuntime
SectionEnd

Section "un.Quorin" SectionUninstallProgram
  SectionIn RO
  Call un.CloseRunningCopies
  ; Only what the installer put there; a folder that holds more (the developer log)
  ; stays with it.
  Delete "$INSTDIR\quorin.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\FIRST-STEPS.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.$(UninstallDataSection)" SectionUninstallData
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  RMDir /r "${DATA_FOLDER}"
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext current
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SectionUninstallData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

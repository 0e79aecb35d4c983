; The Windows installer of Varnel kasjer: a per-user installation (no administrator rights) into
; %LOCALAPPDATA%\Programs\Varnel kasjer with the program in its "bin" folder, so that the data
; folder "Baza" (above the program's folder) and the log folder (beside the program) stay
; writable. Upgrades and removal keep Baza, the configuration and the logs.
;
; Switches: /S and /SILENT install without questions; /NOICONS creates no Start-menu entry;
; /CLOSEAPPLICATIONS asks a running program to end and waits for it; /SP- is accepted.
;
; Pages: welcome, folder, progress, and a finish page with "Uruchom Varnel kasjer" (checked). A
; silent installation starts the program only when it was running before (the update check's
; case: it closes the program and the installer starts it again), with /UPDATED when the
; version changed. The uninstaller's last page says what it kept and where.
;
; Defined by the build (makensis -D...): VERSION (four numbers), FILES (the generated install
; and removal lists), WIZARD (the picture of the welcome and finish pages), OUTFILE, and SIGN
; (the signing script) when the build signs.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "WinMessages.nsh"
!include "${FILES}"

!define APP_NAME "Varnel kasjer"
!define APP_KEY "VarnelKasjer"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
!define MUTEX_NAME "Local\VarnelKasjer.SingleInstance"
!define WINDOW_CLASS "VarnelKasjer.MessageWindow"
!define SYNCHRONIZE 0x00100000

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "Software\${APP_KEY}" "InstallDir"
BrandingText "${APP_NAME} ${VERSION}"

; The uninstaller is made when the installer is compiled: signed then, before it is packed in,
; and the finished setup afterwards.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalator programu ${APP_NAME}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "Varnel"
VIAddVersionKey /LANG=0 "LegalCopyright" "Varnel"

Var NoIcons
Var CloseApps
Var Upgrade
Var WasRunning
Var Kept

; The program's own icon on the installer, the uninstaller and their pages.
!define MUI_ICON "varnel-kasjer.ico"
!define MUI_UNICON "varnel-kasjer.ico"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
; The progress page waits for "Dalej", so that what was done can be read.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Uruchom ${APP_NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "Program ${APP_NAME} został usunięty"
!define MUI_FINISHPAGE_TEXT "$Kept"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Polish"

; Whether a program of this user is running: its single-instance mutex exists. Result in $0.
!macro ProgramRunning un
Function ${un}ProgramRunning
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE}, i 0, w "${MUTEX_NAME}") p .r1'
  ${If} $1 != 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
FunctionEnd

; Asks the running program to end (through its hidden window) and waits up to 30 s. $0: 1 when
; it is still running afterwards.
Function ${un}CloseProgram
  FindWindow $2 "${WINDOW_CLASS}"
  ${If} $2 <> 0
    SendMessage $2 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  ${EndIf}
  StrCpy $3 0
  ${Do}
    Call ${un}ProgramRunning
    ${If} $0 = 0
    ${OrIf} $3 >= 300
      ${Break}
    ${EndIf}
    Sleep 100
    IntOp $3 $3 + 1
  ${Loop}
FunctionEnd

; Makes sure no program runs before its files are replaced or removed.
Function ${un}EnsureProgramClosed
  Call ${un}ProgramRunning
  ${If} $0 = 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
  ${AndIf} $CloseApps != 1
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION \
      "Program ${APP_NAME} jest uruchomiony. Wybierz OK, aby go zamknąć i kontynuować." IDOK close
    Abort
  ${ElseIf} $CloseApps != 1
    ; Silent without leave to close the program: nothing is touched.
    SetErrorLevel 3
    Quit
  ${EndIf}
  close:
  Call ${un}CloseProgram
  ${If} $0 = 1
    IfSilent +2
    MessageBox MB_OK|MB_ICONSTOP "Nie udało się zamknąć programu ${APP_NAME}."
    SetErrorLevel 4
    Quit
  ${EndIf}
FunctionEnd
!macroend
!insertmacro ProgramRunning ""
!insertmacro ProgramRunning "un."

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/VERYSILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOICONS" $R1
  ${IfNot} ${Errors}
    StrCpy $NoIcons 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $CloseApps 1
  ${EndIf}
FunctionEnd

; The program after the installation; after an update it says which version it now is.
Function StartProgram
  ${If} $Upgrade = 1
    Exec '"$INSTDIR\bin\varnel-kasjer.exe" /UPDATED'
  ${Else}
    Exec '"$INSTDIR\bin\varnel-kasjer.exe"'
  ${EndIf}
FunctionEnd

Section "Program"
  ; An update: another version is installed here (a reinstallation of the same one is none).
  StrCpy $Upgrade 0
  ${If} ${FileExists} "$INSTDIR\bin\varnel-kasjer.exe"
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $0 != "${VERSION}"
      StrCpy $Upgrade 1
    ${EndIf}
  ${EndIf}
  Call ProgramRunning
  StrCpy $WasRunning $0
  Call EnsureProgramClosed
  SetOutPath "$INSTDIR"
  !insertmacro VK_INSTALL_FILES
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "Software\${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Varnel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\varnel-kasjer.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR\bin" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  SetShellVarContext current
  ${If} $NoIcons != 1
    CreateShortCut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\bin\varnel-kasjer.exe"
  ${EndIf}

  ; Asked or not, a silent installation starts nobody's program that was not running: it may
  ; run at a moment nobody sits at the desk. The finish page asks the others.
  ${If} ${Silent}
  ${AndIf} $WasRunning = 1
    Call StartProgram
  ${EndIf}
SectionEnd

Function un.onInit
  StrCpy $CloseApps 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/CLOSEAPPLICATIONS" $R1
  ${IfNot} ${Errors}
    StrCpy $CloseApps 1
  ${EndIf}
  ; A silent removal cannot ask: it closes the running program.
  IfSilent 0 +2
  StrCpy $CloseApps 1
FunctionEnd

; The installed files only: Baza, tallomat3.ini, data.path and the logs stay.
Section "Uninstall"
  Call un.EnsureProgramClosed
  !insertmacro VK_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\bin"
  RMDir "$INSTDIR"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  ; The start with the system pointed at the removed program.
  DeleteRegValue HKCU "Software\Microsoft\Windows\CurrentVersion\Run" "${APP_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${APP_KEY}"
  Call un.DescribeKept
SectionEnd

; What the removal left on purpose, for the last page (and the details list of a silent one).
Function un.DescribeKept
  StrCpy $Kept "Usunięto pliki programu. Zachowano:$\r$\n"
  ${If} ${FileExists} "$INSTDIR\bin\data.path"
    StrCpy $Kept "$Kept$\r$\n• dane (baza i ustawienia) w folderze wskazanym w pliku $INSTDIR\bin\data.path"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\Baza\*.*"
    StrCpy $Kept "$Kept$\r$\n• bazę danych i ustawienia: $INSTDIR\Baza"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\bin\log\*.*"
    StrCpy $Kept "$Kept$\r$\n• dzienniki: $INSTDIR\bin\log"
  ${EndIf}
  ${If} ${FileExists} "$INSTDIR\bin\varnel-kasjer.exe.DEBUG"
    StrCpy $Kept "$Kept$\r$\n• znacznik trybu diagnostycznego: $INSTDIR\bin\varnel-kasjer.exe.DEBUG"
  ${EndIf}
  StrCpy $Kept "$Kept$\r$\n• wyeksportowane pliki (SoftNet, numery seryjne) w folderach, do których je zapisano$\r$\n$\r$\nUsuń je ręcznie, jeśli nie są już potrzebne."
  DetailPrint "$Kept"
FunctionEnd

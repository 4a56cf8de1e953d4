; Zarn — lean algorithmic reverb
; Copyright (C) 2026 the Zarn developers
; SPDX-License-Identifier: GPL-3.0-or-later
;
; The Windows installer, made by scripts/build-windows.sh:
;   makensis -DVERSION=1.0.0 -DDIST=<dist folder> -DOUTFILE=<setup.exe> zarn.nsi
; It installs
;   %ProgramFiles%\Zarn                 Zarn.exe, zarn-render.exe, licence, readme
;   %CommonProgramFiles%\VST3\Zarn.vst3 the VST3 bundle, where hosts look
;   Start menu                          Zarn
; and an uninstaller registered with Windows that removes all of it. Users'
; presets and settings (%APPDATA%\Zarn) stay. /S installs and uninstalls
; silently; both need an administrator.

Unicode true
; A 64-bit installer: Zarn is 64-bit only, and the 32-bit stub would not run
; where there is no 32-bit Windows layer.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Zarn"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zarn"
!define BUNDLE "$COMMONFILES64\VST3\Zarn.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${DIST}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Zarn.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP "Installing and removing ${PRODUCT} needs an administrator." /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend

Function .onInit
  !insertmacro RequireAdmin
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  !insertmacro RequireAdmin
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Zarn"
  SetOutPath "$INSTDIR"
  File "${DIST}/Zarn.exe"
  File "${DIST}/zarn-render.exe"
  File "${DIST}/LICENSE.txt"
  File "${DIST}/README.txt"
  SetOutPath "${BUNDLE}\Contents\x86_64-win"
  File "${DIST}/Zarn.vst3/Contents/x86_64-win/Zarn.vst3"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Zarn.exe"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Zarn developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Zarn.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there: a folder the user chose may hold other
; files, and the presets and settings under %APPDATA% are the user's.
Section "Uninstall"
  Delete "$INSTDIR\Zarn.exe"
  Delete "$INSTDIR\zarn-render.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${BUNDLE}\Contents\x86_64-win\Zarn.vst3"
  RMDir "${BUNDLE}\Contents\x86_64-win"
  RMDir "${BUNDLE}\Contents"
  RMDir "${BUNDLE}"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

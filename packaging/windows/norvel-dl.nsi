; The Windows installer, made by scripts/package-windows with makensis:
;   makensis -DVERSION=<x.y> -DICON=<.ico> -DFILES=<file lists> -DOUTFILE=<setup.exe> norvel-dl.nsi
; It installs the portable folder for every user under Program Files, with a Start-menu shortcut
; and an uninstaller. FILES names a folder holding install.nsh and uninstall.nsh, one line per
; file of the portable folder, so that the uninstaller removes exactly what was installed: a
; package the user downloaded into the program's folder stays, and so does the folder then.

Unicode true
Target amd64-unicode
; In simplified Chinese, the language of the program and of the systems it is made for, whatever
; the language of the system it runs on: the only language loaded is the installer's.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\SimpChinese.nlf"
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\norvel-dl"

Name "norvel-dl ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\norvel-dl"
Icon "${ICON}"
UninstallIcon "${ICON}"
ShowInstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "norvel-dl"
VIAddVersionKey "CompanyName" "Quarvo"
VIAddVersionKey "FileDescription" "norvel-dl ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetShellVarContext all
  SetRegView 64
  !include "${FILES}/install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\norvel-dl.lnk" "$INSTDIR\norvel-dl.exe" "" "$INSTDIR\norvel-dl.exe" 0
  WriteRegStr HKLM "${KEY}" "DisplayName" "norvel-dl"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "Quarvo"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\norvel-dl.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  !include "${FILES}/uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\norvel-dl.lnk"
  ; Only when empty: whatever the user saved there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd

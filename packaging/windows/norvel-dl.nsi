; The Windows installer, made by scripts/package-windows with makensis:
;   makensis -DVERSION=<x.y> -DICON=<.ico> -DFILES=<file lists> -DOUTFILE=<setup.exe> norvel-dl.nsi
; It installs the portable folder for every user under Program Files, with a Start-menu shortcut
; and an uninstaller. FILES names a folder holding install.nsh and uninstall.nsh, one line per
; file of the portable folder, so that the uninstaller removes exactly what was installed: a
; package the user downloaded into the program's folder stays, and so does the folder then.
; Saved as UTF-8 with a byte-order mark: makensis reads the Chinese texts from it as UTF-8.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

; The product as its window names it; the folder, the executable and the uninstall key keep the
; ASCII name, so that a later setup and the uninstaller find what an earlier one made.
!define PRODUCT "Norvel2009升级包下载器"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The shortcut of the setups that named the product "norvel-dl", removed on upgrade.
!define OLD_SHORTCUT "$SMPROGRAMS\norvel-dl.lnk"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\norvel-dl"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\norvel-dl"
ShowInstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Quarvo"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} 安装程序"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!include MUI2.nsh
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; No "are you sure" box: Escape and Cancel leave at once, before anything is installed.
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Offers to start the program; a silent install (/S) never starts it.
!define MUI_FINISHPAGE_RUN "$INSTDIR\norvel-dl.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The setup picks the language of the system's interface; the first one loaded is the one for
; a system in any other language. The program itself is in simplified Chinese whatever the setup.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Section
  SetShellVarContext all
  SetRegView 64
  !include "${FILES}/install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  Delete "${OLD_SHORTCUT}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\norvel-dl.exe" "" "$INSTDIR\norvel-dl.exe" 0
  WriteRegStr HKLM "${KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "Publisher" "Quarvo"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\norvel-dl.exe,0"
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
  Delete "${SHORTCUT}"
  Delete "${OLD_SHORTCUT}"
  ; Only when empty: whatever the user saved there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd

; The Windows installer, made by scripts/package-win with Debian's makensis:
; a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Fissora, a Start-menu shortcut and an optional
; desktop one, and an uninstaller registered under the user's Uninstall key.
; The uninstaller removes exactly the files the installer wrote (a folder the
; user added beside the program, such as 图片, stays) and keeps the user's
; data folder and settings unless the user, asked in an interactive
; uninstall, chooses to remove them.
; Defines from scripts/package-win: VERSION, STAGE (the files to install),
; OUTFILE, ICON, INSTALL_LIST and UNINSTALL_LIST (the File and Delete lines
; for the files under STAGE).

; A 64-bit installer for a 64-bit program: it also runs where only 64-bit
; programs can (Wine without its 32-bit part).
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "岚栖视频批量裂变工具"
!define MAKER "岚栖软件"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Fissora"
!define SETTINGS_KEY "Software\zenmosoft"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Fissora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${MAKER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\fissora.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

LangString SEC_PROGRAM ${LANG_SIMPCHINESE} "程序"
LangString SEC_PROGRAM ${LANG_ENGLISH} "Program"
LangString SEC_DESKTOP ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString SEC_DESKTOP ${LANG_ENGLISH} "Desktop shortcut"
LangString ASK_DATA ${LANG_SIMPCHINESE} "是否同时删除您的数据与设置（使用统计、页面设置、组件位置）？$\n$\n选「否」则保留，重新安装后仍可使用。"
LangString ASK_DATA ${LANG_ENGLISH} "Also remove your data and settings (usage statistics, page settings, tool folder)?$\n$\nChoose No to keep them for a later install."

Section "!$(SEC_PROGRAM)" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${INSTALL_LIST}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\fissora.exe" "" "$INSTDIR\fissora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${MAKER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\fissora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.lanqi-soft.com"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "$(SEC_DESKTOP)" SecDesktop
  SetShellVarContext current
  CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\fissora.exe" "" "$INSTDIR\fissora.exe" 0
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: what the user put there stays.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ; The user's data and settings stay unless asked for (never in a silent uninstall).
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(ASK_DATA)" /SD IDNO IDNO keep_data
    RMDir /r "$APPDATA\Fissora"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "ffmpeg"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "watermarkBase"
    DeleteRegValue HKCU "${SETTINGS_KEY}" "watermarkDir"
    DeleteRegKey /IfEmpty HKCU "${SETTINGS_KEY}"
  keep_data:
SectionEnd

; The Windows installer of gateway.exe, built by scripts/package-windows:
;   makensis -INPUTCHARSET UTF8 -DARCH=x86_64|i686 -DVERSION=1.0.0
;            -DSTAGE=dir -DOUTFILE=setup.exe packaging/windows/gateway.nsi
; STAGE holds what the zip holds: gateway.exe, plugin\测试.dll,
; plugin\菜单.dll, include\gateway_plugin.h, README.md.
;
; The program lives in Program Files, which a user cannot write; its
; program directory (配置.ini, plugin\) is the user's own
; %APPDATA%\Tarnwell Gateway. The program takes its directory from --home
; or else from where gateway.exe is, never from the working directory, so
; the Start-menu entry starts it in that folder with `--home .`: the path
; then never passes through the command line's code page.

Unicode true
!if "${ARCH}" == "x86_64"
  Target amd64-unicode
  !define PROGRAM_FILES "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAM_FILES "$PROGRAMFILES"
!endif

!define PRODUCT "Tarnwell Gateway"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TarnwellGateway"
!define USER_DIR "$APPDATA\${PRODUCT}"
!define SHORTCUT_DIR "$SMPROGRAMS\${PRODUCT}"
!define SAMPLE_PLUGIN "测试.dll"
!define CLICK_SAMPLE_PLUGIN "菜单.dll"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAM_FILES}\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
FunctionEnd

Function un.onInit
  !if "${ARCH}" == "x86_64"
    SetRegView 64
  !endif
FunctionEnd

Section "gateway"
  ; The Start-menu entry and the program directory are the installing user's.
  SetShellVarContext current

  SetOutPath "$INSTDIR"
  File "${STAGE}/gateway.exe"
  File "${STAGE}/README.md"
  SetOutPath "$INSTDIR\include"
  File "${STAGE}/include/gateway_plugin.h"
  SetOutPath "$INSTDIR\plugin"
  File "${STAGE}/plugin/${SAMPLE_PLUGIN}"
  File "${STAGE}/plugin/${CLICK_SAMPLE_PLUGIN}"

  ; The program directory. The sample plug-ins go in on the first install
  ; only, so that a user who deleted one keeps it deleted.
  CreateDirectory "${USER_DIR}\plugin"
  IfFileExists "${USER_DIR}\plugin\${SAMPLE_PLUGIN}" sample_done
    CopyFiles /SILENT "$INSTDIR\plugin\${SAMPLE_PLUGIN}" "${USER_DIR}\plugin"
    CopyFiles /SILENT "$INSTDIR\plugin\${CLICK_SAMPLE_PLUGIN}" "${USER_DIR}\plugin"
  sample_done:

  ; The shortcut's working directory is the current output path.
  CreateDirectory "${SHORTCUT_DIR}"
  SetOutPath "${USER_DIR}"
  CreateShortCut "${SHORTCUT_DIR}\${PRODUCT}.lnk" "$INSTDIR\gateway.exe" "--home ." "$INSTDIR\gateway.exe" 0

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Tarnwell"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\gateway.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current

  Delete "$INSTDIR\gateway.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\include\gateway_plugin.h"
  RMDir "$INSTDIR\include"
  Delete "$INSTDIR\plugin\${SAMPLE_PLUGIN}"
  Delete "$INSTDIR\plugin\${CLICK_SAMPLE_PLUGIN}"
  RMDir "$INSTDIR\plugin"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT_DIR}\${PRODUCT}.lnk"
  RMDir "${SHORTCUT_DIR}"

  ; The user's 配置.ini (it holds the AppSecret) and own plug-ins stay;
  ; the folders go only when nothing else is left in them.
  Delete "${USER_DIR}\plugin\${SAMPLE_PLUGIN}"
  Delete "${USER_DIR}\plugin\${CLICK_SAMPLE_PLUGIN}"
  RMDir "${USER_DIR}\plugin"
  RMDir "${USER_DIR}"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

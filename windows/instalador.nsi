; The installer for the office's PC: both programs, the notes and the
; sample data in CSV, into Program Files\Almacen; a Start-menu shortcut to
; a console with the programs at hand, an uninstaller and its entry among
; the installed programs. Built by herramientas/windows.sh from the zip's
; folder:
;
;   makensis -DVERSION=1.0.0 -DORIGEN=<folder of the zip's files> instalador.nsi
;
; Silent: almacen-instalador.exe /S /D=C:\Almacen (/D last, unquoted);
; desinstalar.exe /S.

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=x.y.z)"
!endif
!ifndef ORIGEN
  !error "ORIGEN is not defined (-DORIGEN=<folder>)"
!endif
!ifndef SALIDA
  !define SALIDA "almacen-instalador.exe"
!endif

Unicode true
; Both programs are 64-bit, and so is the installer: it runs where they do.
Target amd64-unicode
SetCompressor /SOLID lzma

!define CLAVE "Software\Microsoft\Windows\CurrentVersion\Uninstall\Almacen"
!define MENU "$SMPROGRAMS\Almacen"

Name "Almacén ${VERSION}"
OutFile "${SALIDA}"
InstallDir "$PROGRAMFILES64\Almacen"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Almacén"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de almacen"
VIAddVersionKey /LANG=0 "LegalCopyright" "Apache License 2.0"

!include "MUI2.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; The shortcut is for every user of the PC.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "Programas"
  SetOutPath "$INSTDIR"
  File "${ORIGEN}/almacen.exe"
  File "${ORIGEN}/almacen-datos.exe"
  File "${ORIGEN}/LEEME.txt"
  SetOutPath "$INSTDIR\ejemplo"
  File "${ORIGEN}/ejemplo/Almacen.csv"
  File "${ORIGEN}/ejemplo/Pedidos.csv"
  File "${ORIGEN}/ejemplo/Clientes.csv"

  ; A console in the user's Documents, the programs' folder first on the
  ; path: the stock files are kept in a folder of the user's own, never
  ; beside the programs.
  SetOutPath "$INSTDIR"
  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\Almacén.lnk" "$SYSDIR\cmd.exe" \
    '/k "set "PATH=$INSTDIR;%PATH%" && cd /d "%USERPROFILE%\Documents""' \
    "$INSTDIR\almacen.exe" 0
  CreateShortcut "${MENU}\Léame.lnk" "$INSTDIR\LEEME.txt"

  WriteUninstaller "$INSTDIR\desinstalar.exe"
  WriteRegStr HKLM "${CLAVE}" "DisplayName" "Almacén"
  WriteRegStr HKLM "${CLAVE}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${CLAVE}" "DisplayIcon" "$INSTDIR\almacen.exe"
  WriteRegStr HKLM "${CLAVE}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CLAVE}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKLM "${CLAVE}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKLM "${CLAVE}" "NoModify" 1
  WriteRegDWORD HKLM "${CLAVE}" "NoRepair" 1
SectionEnd

; Exactly what the section above put there: the folders go only when
; empty, so stock files a user kept in them stay.
Section "Uninstall"
  Delete "$INSTDIR\almacen.exe"
  Delete "$INSTDIR\almacen-datos.exe"
  Delete "$INSTDIR\LEEME.txt"
  Delete "$INSTDIR\ejemplo\Almacen.csv"
  Delete "$INSTDIR\ejemplo\Pedidos.csv"
  Delete "$INSTDIR\ejemplo\Clientes.csv"
  RMDir "$INSTDIR\ejemplo"
  Delete "${MENU}\Almacén.lnk"
  Delete "${MENU}\Léame.lnk"
  RMDir "${MENU}"
  DeleteRegKey HKLM "${CLAVE}"
  Delete "$INSTDIR\desinstalar.exe"
  RMDir "$INSTDIR"
SectionEnd

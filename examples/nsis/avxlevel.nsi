; Installs the one build of a program that this machine can run: the AVX2
; build, the AVX build (AVX with FMA3 and F16C) or the SSE2 build that runs
; everywhere. avxlevel.exe decides at install time, from the plugins folder;
; its answer counts only when its exit status and its output are one of its
; honest answers, byte for byte. Anything else (it could not start, was
; killed, gave another status or other text) installs the SSE2 build, and
; the install log says why in one line.
;
; Every input is a define, so the script builds without edits:
;
;   makensis -DAVXLEVEL_EXE=avxlevel.exe -DPROGRAM_NAME=myprog \
;            -DPROGRAM_AVX2=myprog-avx2.exe -DPROGRAM_AVX=myprog-avx.exe \
;            -DPROGRAM_SSE2=myprog-sse2.exe -DOUTFILE=myprog-setup.exe avxlevel.nsi
;
; To sign the installer and the uninstaller it writes, as Windows expects of
; a download, give your own signing command, which signs the file "%1" in
; place (NSIS 3.08 or later; makensis fails when the command fails):
;
;   makensis ... -DSIGN_COMMAND='signtool sign /fd sha256 /tr http://timestamp.example /td sha256 "%1"' \
;            avxlevel.nsi
;
; The installer runs with the user's rights, installs per user (default
; %LOCALAPPDATA%\Programs\myprog) and takes /S (silent) and /D=folder.
; It records what it found in its uninstall key, for support:
;   HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\myprog
;     AvxLevel       "2", "1", "0", or "none" when no level could be taken
;     AvxLevelCheck  what avxlevel answered: its exit status
;     AvxLevelReason with "none", why no level was taken
;     InstalledBuild "avx2", "avx" or "sse2"

!macro REQUIRE_DEFINE NAME
  !ifndef ${NAME}
    !error "missing: makensis -D${NAME}=... (see the top of this script)"
  !endif
!macroend
!insertmacro REQUIRE_DEFINE AVXLEVEL_EXE
!insertmacro REQUIRE_DEFINE PROGRAM_NAME
!insertmacro REQUIRE_DEFINE PROGRAM_AVX2
!insertmacro REQUIRE_DEFINE PROGRAM_AVX
!insertmacro REQUIRE_DEFINE PROGRAM_SSE2
!insertmacro REQUIRE_DEFINE OUTFILE

Target amd64-unicode
!include "LogicLib.nsh"

Name "${PROGRAM_NAME}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PROGRAM_NAME}"
SetCompressor /SOLID lzma

!ifdef SIGN_COMMAND
  ; After makensis writes each file, and before the uninstaller is packed
  ; into the installer: the installer's own integrity check leaves the
  ; signature out.
  !finalize '${SIGN_COMMAND}' = 0
  !uninstfinalize '${SIGN_COMMAND}' = 0
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PROGRAM_NAME}"

; The honest answers, each whole, as avxlevel.exe writes them on Windows.
!define AVX2_ANSWER "AVX2 can be used (OS and CPU)$\r$\n"
!define AVXI_ANSWER "AVX and AVXI can be used (OS and CPU)$\r$\n"
!define NOT_POSSIBLE_ANSWER "Using AVX not possible$\r$\n"
!define AVX_ONLY_ANSWER "AVX supported, but FMA3 and F16C unsupported$\r$\n${NOT_POSSIBLE_ANSWER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var AvxLevel       ; "2", "1", "0" or "none"
Var AvxLevelCheck  ; what avxlevel answered
Var AvxLevelReason ; why no level was taken

; Runs avxlevel.exe without a console window and takes its level only when
; the status and the whole output are an honest answer: 2 with the AVX2
; line, 1 with the AVXI line, 0 with "Using AVX not possible" alone or after
; plain AVX's line.
Function DetectAvxLevel
  InitPluginsDir
  File "/oname=$PLUGINSDIR\avxlevel.exe" "${AVXLEVEL_EXE}"
  nsExec::ExecToStack '"$PLUGINSDIR\avxlevel.exe"'
  Pop $0  ; the exit status, or "error" when it could not be started
  Pop $1  ; what it wrote to standard output
  StrCpy $AvxLevelCheck "exit status $0"
  ${If} $0 == "error"
    StrCpy $AvxLevelCheck "could not be started"
  ${EndIf}
  DetailPrint "avxlevel: $AvxLevelCheck, output: $1"

  StrCpy $AvxLevel "none"
  ${If} $0 == "2"
    ${If} $1 S== "${AVX2_ANSWER}"
      StrCpy $AvxLevel "2"
    ${EndIf}
  ${ElseIf} $0 == "1"
    ${If} $1 S== "${AVXI_ANSWER}"
      StrCpy $AvxLevel "1"
    ${EndIf}
  ${ElseIf} $0 == "0"
    ${If} $1 S== "${NOT_POSSIBLE_ANSWER}"
    ${OrIf} $1 S== "${AVX_ONLY_ANSWER}"
      StrCpy $AvxLevel "0"
    ${EndIf}
  ${EndIf}

  StrCpy $AvxLevelReason ""
  ${If} $AvxLevel == "none"
    ${If} $0 == "error"
      StrCpy $AvxLevelReason "avxlevel.exe could not start"
    ${ElseIf} $0 == "0"
    ${OrIf} $0 == "1"
    ${OrIf} $0 == "2"
      StrCpy $AvxLevelReason "avxlevel.exe exited with $0 without its verdict line"
    ${ElseIf} $0 < 0
      StrCpy $AvxLevelReason "avxlevel.exe crashed or was stopped (status $0)"
    ${Else}
      StrCpy $AvxLevelReason "avxlevel.exe exited with $0, which is no level"
    ${EndIf}
    DetailPrint "no AVX level: $AvxLevelReason; installing the SSE2 build"
  ${Else}
    DetailPrint "AVX level taken: $AvxLevel"
  ${EndIf}
FunctionEnd

Section "Install"
  Call DetectAvxLevel
  SetOutPath "$INSTDIR"
  ${If} $AvxLevel == "2"
    File "/oname=${PROGRAM_NAME}.exe" "${PROGRAM_AVX2}"
    StrCpy $R0 "avx2"
  ${ElseIf} $AvxLevel == "1"
    File "/oname=${PROGRAM_NAME}.exe" "${PROGRAM_AVX}"
    StrCpy $R0 "avx"
  ${Else}
    File "/oname=${PROGRAM_NAME}.exe" "${PROGRAM_SSE2}"
    StrCpy $R0 "sse2"
  ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PROGRAM_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKCU "${UNINSTALL_KEY}" "AvxLevel" "$AvxLevel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "AvxLevelCheck" "$AvxLevelCheck"
  ${If} $AvxLevelReason != ""
    WriteRegStr HKCU "${UNINSTALL_KEY}" "AvxLevelReason" "$AvxLevelReason"
  ${EndIf}
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstalledBuild" "$R0"
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\${PROGRAM_NAME}.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

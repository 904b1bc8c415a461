@echo off
rem Starts the best build of a program that this machine can run. Copy this
rem file next to the builds under the program's own name:
rem
rem   NAME.cmd  NAME-avx2.exe  NAME-avx.exe  NAME-sse2.exe
rem
rem NAME.cmd starts NAME-avx2.exe where AVX2 can be used, NAME-avx.exe where
rem AVX with FMA3 and F16C can, and NAME-sse2.exe otherwise; a build that is
rem not there is passed over for the next one down. The program gets the
rem arguments as they were given (%*) and this script's standard input, and
rem its exit status is this script's.
rem
rem The check is avxlevel.exe next to this file, else avxlevel.exe on PATH.
rem Its answer counts only when the exit status and the verdict line agree;
rem anything else (no avxlevel.exe, another status, other text) gets the
rem SSE2 build.
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set "name=%~n0"

set "check=%here%avxlevel.exe"
if not exist "%check%" set "check="
if not defined check for %%I in (avxlevel.exe) do set "check=%%~$PATH:I"

set "level=0"
if defined check call :avx_level

set "build="
if "%level%"=="2" if exist "%here%%name%-avx2.exe" set "build=avx2"
if not defined build if not "%level%"=="0" if exist "%here%%name%-avx.exe" set "build=avx"
if not defined build if exist "%here%%name%-sse2.exe" set "build=sse2"
if not defined build (
  echo %name%: no build to start: none of %name%-avx2.exe, %name%-avx.exe, %name%-sse2.exe in %here% 1>&2
  exit /b 9009
)

rem The line is expanded before endlocal runs: the program sees none of
rem this script's variables.
endlocal & "%here%%name%-%build%.exe" %*
exit /b %errorlevel%

rem Sets level to 2 or 1 when the check's exit status and its one verdict
rem line agree; leaves it 0 otherwise.
:avx_level
set "answer=%TEMP%\%name%-avxlevel-%RANDOM%%RANDOM%.txt"
"%check%" <nul >"%answer%" 2>nul
set "status=%errorlevel%"
set "lines=0"
set "verdict="
for /f "usebackq delims=" %%L in ("%answer%") do (
  set /a lines+=1
  set "verdict=%%L"
)
del "%answer%" 2>nul
if not "%lines%"=="1" goto :eof
rem Compared with delayed expansion, so that quotes or & in what the check
rem wrote cannot change the command.
setlocal EnableDelayedExpansion
set "agreed="
if "%status%"=="2" if "!verdict!"=="AVX2 can be used (OS and CPU)" set "agreed=2"
if "%status%"=="1" if "!verdict!"=="AVX and AVXI can be used (OS and CPU)" set "agreed=1"
endlocal & if not "%agreed%"=="" set "level=%agreed%"
goto :eof

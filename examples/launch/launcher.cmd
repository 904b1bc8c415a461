@echo off
rem Starts the best build of a program that this machine can run. Copy this
rem file next to the builds under the program's own name:
rem
rem   NAME.cmd  NAME-avx2.exe  NAME-avx.exe  NAME-sse2.exe
rem
rem NAME.cmd starts NAME-avx2.exe where AVX2 can be used, NAME-avx.exe where
rem AVX with FMA3 and F16C can, and NAME-sse2.exe otherwise; a build that is
rem not there is passed over for the next one down. The program gets the
rem arguments as they were given and this script's standard input, and its
rem exit status is this script's. A batch file that starts NAME.cmd
rem must use "call NAME" to get control back afterwards.
rem
rem The check is avxlevel.exe next to this file, else avxlevel.exe on PATH.
rem Its answer counts only when the exit status and the verdict line agree.
rem Anything else (no avxlevel.exe, it could not start or crashed, a status
rem its output does not back) gets the SSE2 build, with one line on standard
rem error that says why.
rem
rem The folder and the name may hold spaces, parentheses and & : they are
rem only ever expanded inside quotes or with delayed expansion.
setlocal EnableExtensions DisableDelayedExpansion
set "here=%~dp0"
set "name=%~n0"

set "check=%here%avxlevel.exe"
if not exist "%check%" set "check="
if not defined check for %%I in (avxlevel.exe) do set "check=%%~$PATH:I"

set "level=0"
set "reason=avxlevel.exe is neither beside %name%.cmd nor on PATH"
if defined check call :avx_level

set "build="
if "%level%"=="2" if exist "%here%%name%-avx2.exe" set "build=avx2"
if not defined build if not "%level%"=="0" if exist "%here%%name%-avx.exe" set "build=avx"
if not defined build if exist "%here%%name%-sse2.exe" set "build=sse2"
if not defined build goto :no_build

if not defined reason goto :start
setlocal EnableDelayedExpansion
>&2 echo !name!: no AVX level: !reason!; starting !name!-!build!.exe
endlocal

:start
rem The line is expanded before endlocal runs: the program sees none of
rem this script's variables.
endlocal & "%here%%name%-%build%.exe" %*
exit /b %errorlevel%

:no_build
setlocal EnableDelayedExpansion
>&2 echo !name!: no build to start: none of !name!-avx2.exe, !name!-avx.exe, !name!-sse2.exe in !here!
exit /b 9009

rem Sets level to 2, 1 or 0 and clears reason when the check's exit status
rem and its verdict lines agree; otherwise leaves level 0 and sets reason.
:avx_level
rem The answer goes to a folder that this start alone made: mkdir makes a
rem folder or fails, so starts that draw the same random name (every cmd
rem started in the same second does) never share one; the next name is
rem tried instead. The folder goes once the answer is read, also when the
rem check crashed or was stopped.
set "tries=0"
:new_folder
set /a tries+=1
set "folder=%TEMP%\%name%-avxlevel-%RANDOM%-%RANDOM%-%tries%"
mkdir "%folder%" 2>nul
if not errorlevel 1 goto :ask
if %tries% LSS 200 goto :new_folder
set "reason=no folder of its own in %TEMP% for avxlevel.exe's answer"
goto :eof
:ask
set "answer=%folder%\answer.txt"
"%check%" <nul >"%answer%" 2>nul
set "status=%errorlevel%"
set "lines=0"
set "line1="
set "line2="
for /f "usebackq delims=" %%L in ("%answer%") do (
  set /a lines+=1
  if defined line1 (set "line2=%%L") else set "line1=%%L"
)
rem for /f passes over blank lines; the size, in bytes with CR LF, tells
rem whether the lines it saw are the whole output.
for %%F in ("%answer%") do set "shape=%lines% lines, %%~zF bytes"
rd /s /q "%folder%" 2>nul
rem Compared with delayed expansion, so that quotes or & in what the check
rem wrote cannot change the command.
setlocal EnableDelayedExpansion
set "agreed="
if "%status%"=="2" if "%shape%"=="1 lines, 31 bytes" if "!line1!"=="AVX2 can be used (OS and CPU)" set "agreed=2"
if "%status%"=="1" if "%shape%"=="1 lines, 39 bytes" if "!line1!"=="AVX and AVXI can be used (OS and CPU)" set "agreed=1"
if "%status%"=="0" if "%shape%"=="1 lines, 24 bytes" if "!line1!"=="Using AVX not possible" set "agreed=0"
if "%status%"=="0" if "%shape%"=="2 lines, 70 bytes" if "!line1!"=="AVX supported, but FMA3 and F16C unsupported" if "!line2!"=="Using AVX not possible" set "agreed=0"
endlocal & set "agreed=%agreed%"
if defined agreed set "level=%agreed%"
if defined agreed set "reason="
if defined agreed goto :eof
set "reason=avxlevel.exe exited with %status%, which is no level"
for %%S in (0 1 2) do if "%status%"=="%%S" set "reason=avxlevel.exe exited with %status% without its verdict line"
if %status% LSS 0 set "reason=avxlevel.exe crashed or was stopped (status %status%)"
if "%status%"=="9009" set "reason=avxlevel.exe could not start"
goto :eof

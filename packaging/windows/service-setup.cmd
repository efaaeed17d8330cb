@echo off
rem Quillon service setup, the Start-menu entry of the same name (it asks for
rem administrator rights): copies quillond.exe and its DLLs to a folder only
rem administrators may change, registers the Windows service Quillon from
rem there, remembers the service's login and starts it. Run again, it updates
rem the copy and keeps the registration.
setlocal
set "target=%ProgramFiles%\Quillon Service"
echo Quillon service setup
echo.
echo The Windows service Quillon keeps the tunnel of one account up for this
echo machine, also before anyone signs in. It runs as LocalSystem, from a copy
echo of quillond.exe in "%target%", which only administrators may change.
echo While it runs, the window shows its tunnel and starts none of its own.
echo.
net session >nul 2>&1
if errorlevel 1 goto notadmin
sc query Quillon >nul 2>&1
if not errorlevel 1 net stop Quillon >nul 2>&1
if not exist "%target%" mkdir "%target%"
copy /y "%~dp0quillond.exe" "%target%\" >nul
if errorlevel 1 goto failed
copy /y "%~dp0*.dll" "%target%\" >nul
if errorlevel 1 goto failed
sc query Quillon >nul 2>&1
if not errorlevel 1 goto login
"%target%\quillond.exe" install-service
if errorlevel 1 goto failed
:login
set "account="
set /p "account=Account for the service: "
if "%account%"=="" goto failed
"%target%\quillond.exe" login "%account%" --system
if errorlevel 1 goto failed
net start Quillon
if errorlevel 1 goto failed
echo.
echo The service Quillon runs. "%target%\quillond.exe" status --system shows
echo its mappings; "%target%\quillond.exe" uninstall-service removes it.
pause
exit /b 0
:notadmin
echo This needs administrator rights: right-click "Quillon service setup" in the
echo Start menu and choose "Run as administrator".
pause
exit /b 4
:failed
echo.
echo The setup did not finish: see the message above.
pause
exit /b 1

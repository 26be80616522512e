@echo off
rem Joins the six cube faces given as arguments (b d f l r u) into l1_sphere.jpg
rem beside them, with the converter that lies in this script's folder. Each
rem argument is passed on quoted, so no character of a face path can run
rem anything; "--" keeps a face path from reading as an option.
setlocal DisableDelayedExpansion
"%~dp0cube2sphere.exe" -- "%~1" "%~2" "%~3" "%~4" "%~5" "%~6"
exit /b %ERRORLEVEL%

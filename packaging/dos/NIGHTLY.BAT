@ECHO OFF
REM korvanel's nightly event: replaces QUOTES.BBS in the board's display
REM directory, given as its drive and its path: NIGHTLY C: \BBS\DISPLAY
REM Set C:\KORVANEL below to where KORVANEL.COM is, if it is not there.
REM ERRORLEVEL is 1 after a failed run, or a display directory not there.
IF "%2"=="" GOTO USAGE
IF NOT EXIST %1%2\NUL GOTO NODIR
%1
CD %2
C:\KORVANEL\KORVANEL.COM > C:\KORVANEL\LAST.LOG
IF NOT ERRORLEVEL 1 GOTO DONE
ECHO The bulletin was not replaced (see C:\KORVANEL\README.TXT):
TYPE C:\KORVANEL\LAST.LOG
GOTO DONE
:USAGE
ECHO Give the drive and path: NIGHTLY C: \BBS\DISPLAY> C:\KORVANEL\LAST.LOG
GOTO REFUSE
:NODIR
ECHO The display directory %1%2 is not there.> C:\KORVANEL\LAST.LOG
:REFUSE
ECHO The bulletin was not replaced (see C:\KORVANEL\README.TXT):
TYPE C:\KORVANEL\LAST.LOG
C:\KORVANEL\KVERROR.COM
:DONE

@ECHO OFF
REM korvanel's nightly event: replaces QUOTES.BBS in the board's display
REM directory. Set the drive and the CD line below to that directory, and
REM C:\KORVANEL to where KORVANEL.COM is. ERRORLEVEL is 1 after a failed run.
C:
CD \BBS\DISPLAY
C:\KORVANEL\KORVANEL.COM > C:\KORVANEL\LAST.LOG
IF NOT ERRORLEVEL 1 GOTO DONE
ECHO The bulletin was not replaced (see C:\KORVANEL\README.TXT):
TYPE C:\KORVANEL\LAST.LOG
:DONE

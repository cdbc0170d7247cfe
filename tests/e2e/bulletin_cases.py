# SPDX-License-Identifier: ISC
"""The edge dates every suite tries the program on, and the bulletin it must write for any date,
reckoned here apart from the program. Plain data and functions: importing it reads nothing.

Run as a program with a file's name, it writes the table there as C++ initialisers for the unit
test of the count, each row with the count written by hand and the count reckoned here, so that
the program's reckoning and this one are both held to the hand's."""

import sys

THIS_YEAR, NEXT_YEAR = "ThisYear", "NextYear"


class EdgeDate:
    def __init__(self, year, month, day, form, days, dear=False):
        self.year, self.month, self.day = year, month, day
        self.count = (form, days)  # written by hand
        # One of the few a suite whose runs are dear (Wine, DOSBox) tries.
        self.dear = dear

    def __repr__(self):
        return f"{self.year}-{self.month:02}-{self.day:02}"

    @property
    def ymd(self):
        return self.year, self.month, self.day

    @property
    def iso(self):
        """YYYY-MM-DD, for a clock that takes one (years 1 to 9999)."""
        return f"{self.year:04}-{self.month:02}-{self.day:02}"


E = EdgeDate
EDGE_DATES = [
    # Around Christmas: the eve is the last shopping day, the day itself counts to next year.
    E(2026, 12, 23, THIS_YEAR, 2), E(2026, 12, 24, THIS_YEAR, 1, dear=True),
    E(2026, 12, 25, NEXT_YEAR, 365, dear=True), E(2026, 12, 26, NEXT_YEAR, 364),
    E(2026, 12, 31, NEXT_YEAR, 359, dear=True), E(2027, 1, 1, THIS_YEAR, 358, dear=True),
    # A leap day between today and Christmas makes the count a day longer.
    E(2027, 12, 25, NEXT_YEAR, 366, dear=True), E(2027, 12, 31, NEXT_YEAR, 360),
    E(2028, 1, 1, THIS_YEAR, 359), E(2028, 2, 28, THIS_YEAR, 301),
    E(2028, 2, 29, THIS_YEAR, 300, dear=True), E(2028, 3, 1, THIS_YEAR, 299, dear=True),
    E(2027, 3, 1, THIS_YEAR, 299), E(2028, 12, 24, THIS_YEAR, 1), E(2028, 12, 25, NEXT_YEAR, 365),
    # Century rules: 2100 is no leap year, 2000 was.
    E(2100, 2, 28, THIS_YEAR, 300), E(2100, 3, 1, THIS_YEAR, 299, dear=True),
    E(2000, 2, 29, THIS_YEAR, 300), E(2099, 12, 25, NEXT_YEAR, 365),
    # The ends of clocks: the first day of the Unix clock, the last of a signed 32-bit one, the
    # last of a four-digit year.
    E(1970, 1, 1, THIS_YEAR, 358), E(2038, 1, 19, THIS_YEAR, 340, dear=True),
    E(2038, 12, 24, THIS_YEAR, 1), E(2040, 1, 1, THIS_YEAR, 359), E(9999, 12, 25, NEXT_YEAR, 366),
    # Any year the clock can give: 10000 and 32768 are leap years, 32900 is not, and years far
    # past what std::chrono or a struct tm holds, or before year 1, reckon the same.
    E(32767, 12, 25, NEXT_YEAR, 366), E(32767, 12, 31, NEXT_YEAR, 360),
    E(32768, 2, 29, THIS_YEAR, 300), E(32899, 12, 25, NEXT_YEAR, 365),
    E(40000, 12, 24, THIS_YEAR, 1), E(100_000_000_000, 6, 1, THIS_YEAR, 207),
    E(292_277_026_596, 12, 4, THIS_YEAR, 21), E(-1, 12, 25, NEXT_YEAR, 366),
    E(-100, 12, 31, NEXT_YEAR, 359),
]


def edge_dates(first_year=None, last_year=None, dear=False):
    """The table's dates from FIRST_YEAR to LAST_YEAR, only the dear ones if DEAR."""
    return [date for date in EDGE_DATES
            if (first_year is None or date.year >= first_year)
            and (last_year is None or date.year <= last_year) and (date.dear or not dear)]


def days_from_civil(year, month, day):
    """Days since 1970-01-01 of a Gregorian date in any year."""
    year -= month <= 2
    era = year // 400
    year_of_era = year - era * 400
    day_of_year = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    day_of_era = year_of_era * 365 + year_of_era // 4 - year_of_era // 100 + day_of_year
    return era * 146097 + day_of_era - 719468


def count_to_christmas(year, month, day):
    """(form, days): the shopping days left until Christmas, or from Christmas Day on, the days
    until next year's."""
    today = days_from_civil(year, month, day)
    if (month, day) < (12, 25):
        return THIS_YEAR, days_from_civil(year, 12, 25) - today
    return NEXT_YEAR, days_from_civil(year + 1, 12, 25) - today


def bulletin(year, month, day, sign_off):
    """The three lines for a date; SIGN_OFF is the last line without its CR LF."""
    form, days = count_to_christmas(year, month, day)
    if form == THIS_YEAR:
        line = b" Only %d Shopping days left till Christmas!" % days
    else:
        line = b" You have %d days till Christmas, NEXT YEAR!!" % days
    return b" \r\n" + line + b"\r\n" + sign_off + b"\r\n"


def sign_off_line(name, phone):
    """The last line for a board's name and phone, without its CR LF."""
    return f" {name} BBS {phone}".encode("ascii")


def cpp_rows():
    """The table as C++ initialisers: {{year, month, day}, {by hand}, {reckoned here}}."""
    def count(form, days):
        return f"{{CountForm::{form}, {days}}}"
    return "".join(
        f"{{{{{d.year}, {d.month}, {d.day}}}, {count(*d.count)}, "
        f"{count(*count_to_christmas(d.year, d.month, d.day))}}},\n" for d in EDGE_DATES)


if __name__ == "__main__":
    with open(sys.argv[1], "w") as out:
        out.write(cpp_rows())

#!/usr/bin/env node
// Builds the lunar year table of src/services/pDateCn.cpp and checks it day by day.
//
// Development-time only; nothing here is built or shipped.
//
//   npm install
//   node lunartable.js                  # build the table, check it, print it as C++
//   node lunartable.js --write FILE     # also replace the table between the markers in FILE
//   node lunartable.js --csv FILE       # also write every day's expected code ("yyyy-mm-dd,code")
//
// Source A, from which the rows are built: "solarlunar", the widely published table of
// lunar month lengths and leap months (one word per lunar year, 1900 to 2100), with the
// errata listed in A_ERRATA below.
// Source B, used only for checking: "lunar-javascript", which computes new moons and solar
// terms astronomically (no month table), so it is independent of A. Every day from
// 1901-01-01 to 2050-12-31 must agree with B, and so must the table lookup itself.
// Third check: the first day of every lunar month must be the day (Chinese civil time, see
// newMoonDay) of the true new moon, computed here from the lunar theory series of Meeus, "Astronomical
// Algorithms", ch. 49, with a Delta T approximation.
//
// Row of Gregorian year Y (index Y - 1901), four bytes:
//   byte 0: bit 7 set when the lunar month holding 1 January is the 12th (else the 11th),
//           bits 0-6 the lunar day of 1 January;
//   bytes 1-2: bit 15-k is 1 when the k-th month of the sequence (k = 0 the month holding
//           1 January, leap months counted in order) has 30 days, 0 for 29 days;
//   byte 3: the month number that a leap month of the same number follows within the
//           sequence, among the months that begin in Y; 0 for none.
'use strict';

const fs = require('fs');
const solarLunarModule = require('solarlunar');
const { Solar } = require('lunar-javascript');

const solarLunar = solarLunarModule.default || solarLunarModule;

const FIRST_YEAR = 1901;
const LAST_YEAR = 2050;

// Check rows that the encoding must reproduce exactly.
const CHECK_ROWS = {
  1901: [0x0b, 0x52, 0xba, 0x00],
  1903: [0x83, 0xa9, 0x37, 0x05],
  2014: [0x81, 0xaa, 0xd5, 0x09],
  2020: [0x87, 0xba, 0x55, 0x04],
  2023: [0x8a, 0xa6, 0xd5, 0x02],
  2050: [0x88, 0x2a, 0xd8, 0x03],
};

// ---- Gregorian day numbers ------------------------------------------------------------

function isLeapYear(y) {
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
}

function daysInMonth(y, m) {
  return [31, isLeapYear(y) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1];
}

// Julian day number of a Gregorian date.
function jdn(y, m, d) {
  const a = Math.floor((14 - m) / 12);
  const yy = y + 4800 - a;
  const mm = m + 12 * a - 3;
  return (
    d +
    Math.floor((153 * mm + 2) / 5) +
    365 * yy +
    Math.floor(yy / 4) -
    Math.floor(yy / 100) +
    Math.floor(yy / 400) -
    32045
  );
}

function fromJdn(n) {
  const a = n + 32044;
  const b = Math.floor((4 * a + 3) / 146097);
  const c = a - Math.floor((146097 * b) / 4);
  const d = Math.floor((4 * c + 3) / 1461);
  const e = c - Math.floor((1461 * d) / 4);
  const m = Math.floor((5 * e + 2) / 153);
  return {
    y: 100 * b + d - 4800 + Math.floor(m / 10),
    m: m + 3 - 12 * Math.floor(m / 10),
    d: e - Math.floor((153 * m + 2) / 5) + 1,
  };
}

function iso(n) {
  const { y, m, d } = fromJdn(n);
  return `${y}-${String(m).padStart(2, '0')}-${String(d).padStart(2, '0')}`;
}

// ---- Source A: the month sequence ---------------------------------------------------

// Where source A departs from the standard calendar (months begin on the day of the new
// moon, reckoned at UTC+8). The new moon of July 1933 fell at 00:03 on 23 July Beijing time
// (16:03 UT on 22 July), so leap month 5 of 1933 has 30 days and month 6 begins on 23 July
// with 29 days; source A begins month 6 on 22 July. Source B and the new-moon check agree
// with the correction.
const A_ERRATA = [
  { year: 1933, month: -5, len: 30 },
  { year: 1933, month: 6, len: 29 },
];

// The table describes the lunar years up to 2050: the months of lunar 2051 that the last
// row's 16-month sequence reaches into (from February 2051) are written as 29-day months
// (bit 0), as in the established table; they hold no date of the covered range.
const LAST_DESCRIBED_LUNAR_YEAR = 2050;

// Every lunar month from lunar year `from` to `to`, in order:
// { month (negative for a leap month), len, start (JDN) }.
function monthsFromA(from, to) {
  const months = [];
  // Source A's table begins with lunar year 1900, whose first day is 31 January 1900 (its
  // lunar2solar refuses that very day, so the start is given here and checked from 1901 on).
  if (from !== 1900) throw new Error('the month sequence starts with lunar year 1900');
  let start = jdn(1900, 1, 31);
  for (let ly = from; ly <= to; ly++) {
    if (ly > from) {
      const ny = solarLunar.lunar2solar(ly, 1, 1);
      if (jdn(ny.cYear, ny.cMonth, ny.cDay) !== start)
        throw new Error(`source A: lunar year ${ly} does not start where ${ly - 1} ends`);
    }
    const leap = solarLunar.leapMonth(ly);
    const yearStart = start;
    const lenOf = (m, len) => {
      const e = A_ERRATA.find((x) => x.year === ly && x.month === m);
      return e ? e.len : len;
    };
    for (let m = 1; m <= 12; m++) {
      const len = lenOf(m, solarLunar.monthDays(ly, m));
      months.push({ year: ly, month: m, len, start });
      start += len;
      if (m === leap) {
        const leapLen = lenOf(-m, solarLunar.leapDays(ly));
        months.push({ year: ly, month: -m, len: leapLen, start });
        start += leapLen;
      }
    }
    if (start - yearStart !== solarLunar.lYearDays(ly))
      throw new Error(`lunar year ${ly}: errata change the length of the year`);
  }
  return months;
}

// ---- Building the rows --------------------------------------------------------------

function buildRow(months, y) {
  const jan1 = jdn(y, 1, 1);
  const dec31 = jdn(y, 12, 31);
  const first = months.findIndex((mo) => mo.start <= jan1 && jan1 < mo.start + mo.len);
  if (first < 0 || first + 16 > months.length) throw new Error(`no month sequence for ${y}`);
  const m0 = Math.abs(months[first].month);
  if (m0 !== 11 && m0 !== 12) throw new Error(`${y}: 1 January falls in month ${m0}`);
  const day = jan1 - months[first].start + 1;
  let bits = 0;
  let leapAfter = 0;
  for (let k = 0; k < 16; k++) {
    const mo = months[first + k];
    if (mo.year > LAST_DESCRIBED_LUNAR_YEAR) continue;
    if (mo.len === 30) bits |= 1 << (15 - k);
    else if (mo.len !== 29) throw new Error(`${y}: month of ${mo.len} days`);
    // A leap month at k = 0 continues the previous row's leap month and is found through
    // 31 December of the year before; leap months beginning after 31 December lie beyond
    // the year and are left out, so that they cannot mislabel an earlier month of the
    // same number.
    if (k > 0 && mo.month < 0 && mo.start <= dec31) {
      if (leapAfter !== 0) throw new Error(`${y}: two leap months`);
      leapAfter = -mo.month;
    }
  }
  return [(m0 === 12 ? 0x80 : 0) | day, (bits >> 8) & 0xff, bits & 0xff, leapAfter];
}

// ---- Third check: the true new moon ------------------------------------------------

// Julian Ephemeris Day of true new moon number k (k = 0 in January 2000); Meeus ch. 49.
function newMoonJde(k) {
  const r = Math.PI / 180;
  const T = k / 1236.85;
  const jde =
    2451550.09766 + 29.530588861 * k + 0.00015437 * T * T - 0.00000015 * T ** 3 + 0.00000000073 * T ** 4;
  const E = 1 - 0.002516 * T - 0.0000074 * T * T;
  const M = (2.5534 + 29.1053567 * k - 0.0000014 * T * T - 0.00000011 * T ** 3) * r;
  const Mp =
    (201.5643 + 385.81693528 * k + 0.0107582 * T * T + 0.00001238 * T ** 3 - 0.000000058 * T ** 4) * r;
  const F =
    (160.7108 + 390.67050284 * k - 0.0016118 * T * T - 0.00000227 * T ** 3 + 0.000000011 * T ** 4) * r;
  const Om = (124.7746 - 1.56375588 * k + 0.0020672 * T * T + 0.00000215 * T ** 3) * r;
  const sin = Math.sin;
  const c =
    -0.4072 * sin(Mp) +
    0.17241 * E * sin(M) +
    0.01608 * sin(2 * Mp) +
    0.01039 * sin(2 * F) +
    0.00739 * E * sin(Mp - M) -
    0.00514 * E * sin(Mp + M) +
    0.00208 * E * E * sin(2 * M) -
    0.00111 * sin(Mp - 2 * F) -
    0.00057 * sin(Mp + 2 * F) +
    0.00056 * E * sin(2 * Mp + M) -
    0.00042 * sin(3 * Mp) +
    0.00042 * E * sin(M + 2 * F) +
    0.00038 * E * sin(M - 2 * F) -
    0.00024 * E * sin(2 * Mp - M) -
    0.00017 * sin(Om) -
    0.00007 * sin(Mp + 2 * M) +
    0.00004 * sin(2 * Mp - 2 * F) +
    0.00004 * sin(3 * M) +
    0.00003 * sin(Mp + M - 2 * F) +
    0.00003 * sin(2 * Mp + 2 * F) -
    0.00003 * sin(Mp + M + 2 * F) +
    0.00003 * sin(Mp - M + 2 * F) -
    0.00002 * sin(Mp - M - 2 * F) -
    0.00002 * sin(3 * Mp + M) +
    0.00002 * sin(4 * Mp);
  const A = [
    299.77 + 0.107408 * k - 0.009173 * T * T,
    251.88 + 0.016321 * k,
    251.83 + 26.651886 * k,
    349.42 + 36.412478 * k,
    84.66 + 18.206239 * k,
    141.74 + 53.303771 * k,
    207.14 + 2.453732 * k,
    154.84 + 7.30686 * k,
    34.52 + 27.261239 * k,
    207.19 + 0.121824 * k,
    291.34 + 1.844379 * k,
    161.72 + 24.198154 * k,
    239.56 + 25.513099 * k,
    331.55 + 3.592518 * k,
  ];
  const W = [
    0.000325, 0.000165, 0.000164, 0.000126, 0.00011, 0.000062, 0.00006, 0.000056, 0.000047,
    0.000042, 0.00004, 0.000037, 0.000035, 0.000023,
  ];
  let planetary = 0;
  for (let i = 0; i < A.length; i++) planetary += W[i] * sin(A[i] * r);
  return jde + c + planetary;
}

// Delta T (TT - UT) in seconds, polynomial fits of Espenak and Meeus, 1900 to 2050.
function deltaT(year) {
  let t;
  if (year < 1920) {
    t = year - 1900;
    return -2.79 + 1.494119 * t - 0.0598939 * t ** 2 + 0.0061966 * t ** 3 - 0.000197 * t ** 4;
  }
  if (year < 1941) {
    t = year - 1920;
    return 21.2 + 0.84493 * t - 0.0761 * t ** 2 + 0.0020936 * t ** 3;
  }
  if (year < 1961) {
    t = year - 1950;
    return 29.07 + 0.407 * t - t ** 2 / 233 + t ** 3 / 2547;
  }
  if (year < 1986) {
    t = year - 1975;
    return 45.45 + 1.067 * t - t ** 2 / 260 - t ** 3 / 718;
  }
  if (year < 2005) {
    t = year - 2000;
    return 63.86 + 0.3345 * t - 0.060374 * t ** 2 + 0.0017275 * t ** 3 + 0.000651814 * t ** 4 + 0.00002373599 * t ** 5;
  }
  t = year - 2000;
  return 62.92 + 0.32217 * t + 0.005589 * t ** 2;
}

// Calendar day (JDN) of the new moon nearest to day n, and minutes from its midnight (the
// smaller of the distances to the day's start and end). The calendar has been reckoned at
// 120 degrees east (UTC+8) since 1929; before that at the meridian of Beijing, 116 deg 25 min
// east (local mean time, UTC+7:45:40), which both sources follow too.
function newMoonDay(n) {
  const k = Math.round((n - 2451550.1) / 29.530588861);
  const year = 2000 + (n - 2451545) / 365.25;
  const zone = n < jdn(1929, 1, 1) ? (116 + 25 / 60) / 15 : 8;
  const bj = newMoonJde(k) - deltaT(year) / 86400 + zone / 24; // local time as a Julian date
  const day = Math.floor(bj + 0.5);
  const frac = bj + 0.5 - day;
  return { day, margin: Math.min(frac, 1 - frac) * 1440 };
}

// ---- The lookup as the program does it ----------------------------------------------

function dayOfYearNumber(y, m, d) {
  let n = d;
  for (let i = 1; i < m; i++) n += daysInMonth(y, i);
  return n;
}

function lunarDateCode(table, y, m, d) {
  if (y < FIRST_YEAR || y > LAST_YEAR) return 0;
  const row = table[y - FIRST_YEAR];
  const F = row[0] & 0x80 ? 12 : 11;
  const B = row[0] & 127;
  const M = row[1] * 256 + row[2];
  const P = row[3];
  const L = [];
  const N = [F];
  for (let k = 0; k < 16; k++) {
    L.push(M & (1 << (15 - k)) ? 30 : 29);
    if (N[k] === P) N.push(-P);
    else N.push(Math.abs(N[k]) + 1 > 12 ? 1 : Math.abs(N[k]) + 1);
  }
  const D = dayOfYearNumber(y, m, d) - 1;
  let month;
  let day;
  if (D <= L[0] - B) {
    day = B + D;
    month = F;
    if (y > FIRST_YEAR && lunarDateCode(table, y - 1, 12, 31) < 0) month = -F;
  } else {
    let S = L[0] - B;
    let i = 1;
    while (S < D && S + L[i] < D) {
      S += L[i];
      i++;
    }
    month = N[i];
    day = D - S;
  }
  return month > 0 ? month * 100 + day : month * 100 - day;
}

// ---- Main ---------------------------------------------------------------------------

function hex(b) {
  return '0x' + b.toString(16).toUpperCase().padStart(2, '0');
}

function main() {
  const args = process.argv.slice(2);
  const opt = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };

  // Lunar years 1900 (holding 1 January 1901) to 2052 (16 months past January 2050).
  const months = monthsFromA(1900, 2052);
  const table = [];
  for (let y = FIRST_YEAR; y <= LAST_YEAR; y++) table.push(buildRow(months, y));

  let failures = 0;
  const fail = (msg) => {
    failures++;
    if (failures <= 50) console.error('MISMATCH ' + msg);
  };

  for (const [y, want] of Object.entries(CHECK_ROWS)) {
    const got = table[y - FIRST_YEAR];
    if (got.some((b, i) => b !== want[i]))
      fail(`check row ${y}: got ${got.map(hex).join(' ')}, want ${want.map(hex).join(' ')}`);
  }

  // Every month that holds a day of the range begins on the day of the new moon.
  let newMoons = 0;
  let closest = Infinity;
  for (const mo of months) {
    if (mo.start + mo.len <= jdn(FIRST_YEAR, 1, 1) || mo.start > jdn(LAST_YEAR, 12, 31)) continue;
    const nm = newMoonDay(mo.start);
    if (nm.day !== mo.start) {
      const what = `month ${mo.year}/${mo.month} begins ${iso(mo.start)}, new moon on ${iso(nm.day)} ` +
        `${nm.margin.toFixed(1)} min from midnight`;
      // The calendars before 1929 were computed with older lunar theories; a new moon within
      // a quarter of an hour of midnight may fall on either side there (both sources agree).
      if (mo.start < jdn(1929, 1, 1) && nm.margin < 15) console.error('note: ' + what);
      else fail(what);
    }
    closest = Math.min(closest, nm.margin);
    newMoons++;
  }

  // Every day: source A's own conversion, source B, the month sequence and the lookup.
  const csv = [];
  let days = 0;
  let differAB = 0;
  let mi = 0;
  for (let n = jdn(FIRST_YEAR, 1, 1); n <= jdn(LAST_YEAR, 12, 31); n++) {
    const { y, m, d } = fromJdn(n);
    while (months[mi].start + months[mi].len <= n) mi++;
    const seqCode =
      months[mi].month > 0
        ? months[mi].month * 100 + (n - months[mi].start + 1)
        : months[mi].month * 100 - (n - months[mi].start + 1);

    const a = solarLunar.solar2lunar(y, m, d);
    const aCode = a.isLeap ? -(a.lMonth * 100 + a.lDay) : a.lMonth * 100 + a.lDay;

    const b = Solar.fromYmd(y, m, d).getLunar();
    const bCode = b.getMonth() < 0 ? b.getMonth() * 100 - b.getDay() : b.getMonth() * 100 + b.getDay();

    const code = lunarDateCode(table, y, m, d);

    // A's own conversion disagrees with the corrected sequence exactly on the errata's days.
    if (aCode !== seqCode) differAB++;
    if (seqCode !== bCode) fail(`${iso(n)}: source A (corrected) ${seqCode}, source B ${bCode}`);
    if (code !== bCode) fail(`${iso(n)}: lookup ${code}, source B ${bCode}`);
    csv.push(`${iso(n)},${code}`);
    days++;
  }
  for (const [y, m, d] of [
    [1900, 12, 31],
    [2051, 1, 1],
  ]) {
    if (lunarDateCode(table, y, m, d) !== 0) fail(`${y}-${m}-${d}: lookup should give 0`);
  }

  const lines = [];
  for (let y = FIRST_YEAR; y <= LAST_YEAR; y++) {
    const row = table[y - FIRST_YEAR];
    lines.push(`    {${row.map(hex).join(', ')}}, // ${y}`);
  }
  const cpp = lines.join('\n');

  const csvFile = opt('--csv');
  if (csvFile) fs.writeFileSync(csvFile, csv.join('\n') + '\n');

  const target = opt('--write');
  if (target) {
    const text = fs.readFileSync(target, 'utf8');
    const re = /(\/\/ BEGIN generated by tools\/lunar\/lunartable\.js\n)[\s\S]*?([ \t]*\/\/ END generated)/;
    if (!re.test(text)) throw new Error(`no table markers in ${target}`);
    fs.writeFileSync(target, text.replace(re, (_, open, close) => `${open}${cpp}\n${close}`));
  } else {
    console.log(cpp);
  }

  console.error(
    `${days} days checked (${FIRST_YEAR}-01-01 to ${LAST_YEAR}-12-31) against source B and the lookup; ` +
      `${differAB} days corrected by the errata of source A; ` +
      `${newMoons} month starts checked against the new moon (closest to midnight: ${closest.toFixed(1)} min); ` +
      `${failures} mismatches`
  );
  process.exitCode = failures === 0 ? 0 : 1;
}

if (require.main === module) main();
else module.exports = { jdn, iso, newMoonDay, monthsFromA, buildRow, lunarDateCode };

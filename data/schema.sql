-- The shipped database of Sonavel: Data/Data.db in the program folder.
-- The build creates it from this file only when it is missing.
-- Names are compared without regard to letter case by SQLite, as the program expects.
-- Identity keys are INTEGER PRIMARY KEY AUTOINCREMENT so that a deleted id is never reused.
--
-- user_version is the schema version. The program upgrades an older file when it opens it
-- (the upgrade steps are in src/data/pADOMain.cpp) and refuses a newer one. A change here
-- raises the version and adds the matching upgrade step.
--   1  the first schema
--   2  _List.stime and _List.etime must be well-formed times "hh:mm:ss"
--   3  the as-run log _PlayLog
--   4  special days _PlanSpecial
--   5  _OfficeRows: the rows of the office's bundles
PRAGMA user_version = 5;

-- Play sheets: a named daily schedule.
CREATE TABLE _Group (
  Uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  GroupName TEXT NOT NULL DEFAULT ''
);

-- Schedule items of a play sheet. stime/etime are "hh:nn:ss" (hh 00-23, nn and ss 00-59)
-- and compare as text. A file upgraded from version 1 may still hold rows with other
-- times; the engine reports and skips them.
-- ntype: 0 single file, 1 song list, 2 folder, 3 voice announcement.
CREATE TABLE _List (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  ugroup INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '',
  stime TEXT NOT NULL DEFAULT '00:00:00'
    CHECK (stime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' AND substr(stime, 1, 2) <= '23'),
  etime TEXT NOT NULL DEFAULT '00:00:00'
    CHECK (etime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]' AND substr(etime, 1, 2) <= '23'),
  ntype INTEGER NOT NULL DEFAULT 0,
  playmode INTEGER NOT NULL DEFAULT 0,
  value TEXT NOT NULL DEFAULT '',
  sndvolume INTEGER NOT NULL DEFAULT 100,
  Isetime INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX _List_ugroup ON _List (ugroup, stime);

-- Voice settings of one schedule item (uList = _List.uniqid).
CREATE TABLE _ListVoice (
  uList INTEGER NOT NULL DEFAULT 0,
  voice INTEGER NOT NULL DEFAULT 0,
  VoiceVolume INTEGER NOT NULL DEFAULT 0,
  VoiceSpeed INTEGER NOT NULL DEFAULT 0,
  PlayCount INTEGER NOT NULL DEFAULT 0,
  IsBGSound INTEGER NOT NULL DEFAULT 0,
  BGSound TEXT NOT NULL DEFAULT '',
  BGSoundVolume INTEGER NOT NULL DEFAULT 0,
  IsBGLoop INTEGER NOT NULL DEFAULT 0,
  IsHintSound INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX _ListVoice_uList ON _ListVoice (uList);

-- Song lists and their files; items of type 1 name a song list by its name.
CREATE TABLE _MList (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT ''
);
CREATE TABLE _MList_detail (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  uMlist INTEGER NOT NULL DEFAULT 0,
  filename TEXT NOT NULL DEFAULT '',
  filepath TEXT NOT NULL DEFAULT '',
  filefullname TEXT NOT NULL DEFAULT ''
);
CREATE INDEX _MList_detail_uMlist ON _MList_detail (uMlist);

-- Weekly plan (id 1 = Monday .. 7 = Sunday) and monthly plan (id = day 1 .. 31);
-- ugroup 0 means no play sheet that day.
CREATE TABLE _PlanWeeks (
  id INTEGER PRIMARY KEY,
  ugroup INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE _PlanMonths (
  id INTEGER PRIMARY KEY,
  ugroup INTEGER NOT NULL DEFAULT 0
);

-- No-play dates, stored as 'yyyy-mm-dd' text.
CREATE TABLE _PlanExclude (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  ddatetime TEXT NOT NULL DEFAULT ''
);

-- Special days (an exam day, a make-up working day): every date from DateFrom to DateTo
-- ('yyyy-mm-dd', inclusive) plays the play sheet ugroup, before the no-play dates and the
-- weekly or monthly plan; where two overlap, the one added last holds. Note is the operator's
-- own word for the day ("期末考试").
CREATE TABLE _PlanSpecial (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  DateFrom TEXT NOT NULL
    CHECK (DateFrom GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'),
  DateTo TEXT NOT NULL
    CHECK (DateTo GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]' AND DateTo >= DateFrom),
  ugroup INTEGER NOT NULL DEFAULT 0,
  Note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX _PlanSpecial_DateTo ON _PlanSpecial (DateTo);

-- The play sheets (_Group), song lists (_MList) and special days (_PlanSpecial) the office put
-- here with its bundle Seq (central management); the site's editors do not change them. Rows
-- not named here are the site's own.
CREATE TABLE _OfficeRows (
  TableName TEXT NOT NULL,
  RowId INTEGER NOT NULL,
  Seq INTEGER NOT NULL,
  PRIMARY KEY (TableName, RowId)
);

-- The parameter store: one row per setting code, read and written through TSettings
-- (src/data/pSettings.h).
--   1   plan mode: "0" weekly, "1" monthly
--   2   password: an argon2id hash (crypto_pwhash_str); empty: none. A plain text left by an
--       older build is checked once and replaced by its hash.
--   100 start automatically with the desktop session (switch "1"/"0")
--   101 start minimised (switch)
--   102 synchronise the clock with the network time server at start (switch)
--   103, 104, 105 timed shutdown 1..3, "switch,hh:nn:ss"
--   106 timed restart, "switch,hh:nn:ss"
--   107 warn 30 seconds before shutting down (switch)
--   108 shut down after the day's play sheet is finished (switch)
--   200 ServerBase: base address of the maker's web server, to which a file name is
--       appended (tips, help pages). Empty means no server: nothing is fetched.
--   201 the Daytime (RFC 867) time server, "host" or "host:port"; when the row is missing or
--       empty, time.nist.gov
--   220-225 central management: the broker's address, this site's id, its groups
--       (comma-separated), the office's public key (base64), the broker user, and the broker
--       password sealed with the installation's key (never in the clear)
--   300 days the as-run log (_PlayLog) keeps; when the row is missing or invalid, 400
CREATE TABLE _Parameter (
  NM INTEGER PRIMARY KEY,
  ParaValue TEXT NOT NULL DEFAULT ''
);

-- The instant broadcast window's settings and text: exactly one row.
CREATE TABLE _VoiceConfig (
  voice INTEGER NOT NULL DEFAULT -1,
  VoiceVolume INTEGER NOT NULL DEFAULT 100,
  VoiceSpeed INTEGER NOT NULL DEFAULT 0,
  PlayCount INTEGER NOT NULL DEFAULT 1,
  IsBGSound INTEGER NOT NULL DEFAULT 0,
  BGSound TEXT NOT NULL DEFAULT '',
  BGSoundVolume INTEGER NOT NULL DEFAULT 100,
  IsBGLoop INTEGER NOT NULL DEFAULT 0,
  IsHintSound INTEGER NOT NULL DEFAULT 1,
  ContentText TEXT NOT NULL DEFAULT ''
);

-- The media player window's own list.
CREATE TABLE _PlayList (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  filename TEXT NOT NULL DEFAULT '',
  filepath TEXT NOT NULL DEFAULT '',
  filefullname TEXT NOT NULL DEFAULT ''
);

-- The as-run log: one row for each start, end, skip, announcement repetition, output failure
-- and recovery, and clock step. AtMs is the wall clock of the event in ms since the epoch
-- (UTC); Kind and Reason are the numbers of TPlayEventKind and TPlayEventReason
-- (common/pPlayEvent.h). Rows older than the days kept (parameter 300) are deleted.
CREATE TABLE _PlayLog (
  uniqid INTEGER PRIMARY KEY AUTOINCREMENT,
  AtMs INTEGER NOT NULL,
  ItemId INTEGER NOT NULL DEFAULT 0,
  ItemName TEXT NOT NULL DEFAULT '',
  What TEXT NOT NULL DEFAULT '',
  Kind INTEGER NOT NULL DEFAULT 0,
  Reason INTEGER NOT NULL DEFAULT 0,
  Detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX _PlayLog_AtMs ON _PlayLog (AtMs);

-- Rows the program relies on, shipped with the file.
INSERT INTO _Parameter (NM, ParaValue) VALUES
  (1, '0'), (2, ''), (100, '0'), (101, '0'), (102, '0'),
  (103, '0,17:30:00'), (104, '0,18:00:00'), (105, '0,22:00:00'), (106, '0,06:00:00'),
  (107, '0'), (108, '0'), (200, '');
INSERT INTO _PlanWeeks (id, ugroup) VALUES (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 0);
INSERT INTO _PlanMonths (id, ugroup) VALUES
  (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0),
  (11, 0), (12, 0), (13, 0), (14, 0), (15, 0), (16, 0), (17, 0), (18, 0), (19, 0), (20, 0),
  (21, 0), (22, 0), (23, 0), (24, 0), (25, 0), (26, 0), (27, 0), (28, 0), (29, 0), (30, 0),
  (31, 0);
INSERT INTO _VoiceConfig (voice, VoiceVolume, VoiceSpeed, PlayCount, IsBGSound, BGSound,
  BGSoundVolume, IsBGLoop, IsHintSound, ContentText)
  VALUES (0, 100, 0, 1, 0, '', 100, 0, 1, '');

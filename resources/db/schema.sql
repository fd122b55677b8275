-- Schema of bin/data.db. Type names matter: the record writers bind a value
-- as a number exactly when a column's declared type, as the table information
-- reports it, is int2, int4, int8, real or float (lower case); every text
-- column is varchar. Reals are declared "float": SQLite reports a column
-- declared "real" as "REAL", which the writers would take for text.
-- Row keys are declared "integer primary key" because only that exact form
-- makes SQLite assign them; no type-driven writer touches those tables.

-- The screen reads while the link, processing and cloud threads write, each
-- on a connection of its own: WAL lets readers go on during a write. The mode
-- is stored in the file and holds for every later connection.
PRAGMA journal_mode = WAL;

BEGIN;

-- The schema's version; a station migrates an older file at start-up and
-- refuses a newer one. Raise it only together with a new step in
-- src/base/storage/SchemaMigration.cpp (the rule is written there).
PRAGMA user_version = 4;

-- Latest state, one row per instrument; one column per parameter URI besides.
CREATE TABLE realtime_data (
    product_id                varchar NOT NULL PRIMARY KEY,
    device_name               varchar,
    vessol_no                 varchar,
    product_version           varchar,
    create_time               int8,
    update_time               int8,
    up_numbers                int8,
    dataup_interval           int4,
    percent                   float,
    liquid_height             int4,
    pressure                  float,
    temperature               float,
    signal                    int4,
    quality                   float,
    quality_status            int4,
    maxneedkg                 float,
    percent_status            int4,
    pressure_status           int4,
    temperature_status        int4,
    percent_confirm           int4,
    pressure_confirm          int4,
    temperature_confirm       int4,
    vessel_type               int4,
    vessel_diameter           int4,
    nominal_volume            int4,
    media                     int4,
    user_density              float,
    liquid_alarm              varchar,
    pressure_alarm            varchar,
    temperature_alarm         varchar,
    pressure_stand            varchar,
    pressure_stand_full       float,
    pressure_stand_middle     float,
    psensor_type              int4,
    diffpressure_stand        int4,
    capacitance_stand         varchar,
    motion_switch             int4,
    motion_alarm              int4,
    instrument_capacitance    float,
    diffpressure_d3           varchar,
    userips                   varchar,
    myips                     varchar,
    alarm_interval            int4,
    config_tamsik             varchar,
    mshow_unit                int4,
    liquid_low_alarm          int4,
    liquid_filter             int4,
    liquid_senor_character    int4,
    senor_sampling_period     int4,
    relative_permittivity     float,
    sampling_period           int4,
    pressure_mode             int4,
    out_pressure_stand        varchar,
    out_pressure_stand_full   float,
    out_pressure_stand_middle float,
    out_pressure_alarm        varchar,
    report_punctually         int4,
    version                   varchar,
    usermenu_pwd              int4,
    makermenu_pwd             int4,
    temperature_sensor        int4,
    temperature_stand         varchar,
    work_mode                 int4,
    gps_switch                int4,
    myip_switch               int4,
    sys_switch                int4,
    gps_interval              int4,
    sim_type                  int4,
    ccid                      varchar,
    comm_firmware_version     varchar,
    imei                      varchar
);

-- One row per telemetry report; grows by about ten million rows a year.
CREATE TABLE his_data (
    id                 integer PRIMARY KEY AUTOINCREMENT,
    product_id         varchar NOT NULL,
    percent            float,
    percent_status     int4,
    quality            float,
    quality_status     int4,
    pressure           float,
    pressure_status    int4,
    temperature        float,
    temperature_status int4,
    liquid_height      int4,
    acceleration_xyz   varchar,
    cnt                int4,
    lng                varchar,
    lat                varchar,
    speed              float,
    signal             int4,
    time               int8,
    create_time        int8
);
-- Device history: one instrument, a time range, newest first. No index on
-- time alone: no query reads all reports by time, and each index costs every
-- report a write.
CREATE INDEX his_data_product_time ON his_data (product_id, time);
-- Alarm history: only the alarm rows (about 2 %), newest first. The condition
-- must be written the same way in the queries for the index to be used. It
-- carries the page order (time, id) and what the count and the search need,
-- so neither reads the table.
CREATE INDEX his_data_alarm_time ON his_data (time, id, product_id, percent_status, pressure_status, temperature_status)
    WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4) OR temperature_status NOT IN (0, 4));
-- Alarm history searched by name or id: the alarm rows of the matching
-- instruments in the range, the page chosen on the index alone.
CREATE INDEX his_data_alarm_product_time ON his_data (product_id, time, id, percent_status, pressure_status, temperature_status)
    WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4) OR temperature_status NOT IN (0, 4));

-- Downlink configuration queue and its history; the oldest open entry has the smallest id.
CREATE TABLE device_config_log (
    id          integer PRIMARY KEY AUTOINCREMENT,
    cloud_id    int8 NOT NULL DEFAULT 0,
    product_id  varchar NOT NULL,
    uri         varchar,
    col_name    varchar,
    val         varchar,
    status      varchar,
    create_time int8,
    end_time    int8,
    creator_id  int4 DEFAULT 0
);
-- A cloud entry is stored once; local entries (cloud_id 0) any number of times.
CREATE UNIQUE INDEX device_config_log_cloud_id ON device_config_log (cloud_id) WHERE cloud_id > 0;
-- Open entries of one instrument, in queue order.
CREATE INDEX device_config_log_pending ON device_config_log (product_id, status, end_time);

-- Parameter reports that answered no pending configuration.
CREATE TABLE device_auto_log (
    product_id  varchar,
    uri         varchar,
    val         varchar,
    create_time int8
);

-- Datagrams the cloud did not answer, kept for the periodic resend.
CREATE TABLE rowdata_send (
    id          integer PRIMARY KEY AUTOINCREMENT,
    content     varchar NOT NULL,
    is_send     varchar,
    create_time int8,
    send_time   int8,
    res         varchar
);

-- Catalogue of configurable parameters; rows in catalogue.sql.
CREATE TABLE sysinfo_coap (
    uri          varchar,
    col_name     varchar,
    value_format varchar,
    info         varchar,
    default_val  varchar,
    param_type   varchar,
    is_show      int2,
    sort         int4,
    content      varchar,
    col_type     varchar,
    class_name   varchar
);
CREATE INDEX sysinfo_coap_uri ON sysinfo_coap (uri);

-- The tank inventory's daily figures of each instrument and local day (a
-- Julian day number), summed from his_data in the background by the station
-- (src/base/inventory): what fell over the day, the rise of its refills, the
-- refills that ended in it. inventory_state carries each instrument's tracker
-- (its refill threshold, where its weights stand, the last his_data id in its
-- figures), inventory_progress the last his_data id in every instrument's.
CREATE TABLE inventory_day (
    product_id  varchar NOT NULL,
    day         int4 NOT NULL,
    opening     float,
    closing     float,
    fall        float NOT NULL DEFAULT 0,
    refill_rise float NOT NULL DEFAULT 0,
    refills     int4 NOT NULL DEFAULT 0,
    refilled    float NOT NULL DEFAULT 0,
    PRIMARY KEY (product_id, day)
) WITHOUT ROWID;
CREATE TABLE inventory_state (
    product_id varchar NOT NULL PRIMARY KEY,
    threshold  float NOT NULL,
    carry      varchar NOT NULL,
    fed_id     int8 NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TABLE inventory_progress (
    id     int4 NOT NULL PRIMARY KEY,
    fed_id int8 NOT NULL
);
-- Instruments whose history lost a row after it was summed: summed again.
CREATE TABLE inventory_stale (
    product_id varchar NOT NULL PRIMARY KEY
);
CREATE TRIGGER his_data_inventory_stale AFTER DELETE ON his_data BEGIN
    INSERT OR IGNORE INTO inventory_stale (product_id) VALUES (OLD.product_id);
END;

CREATE TABLE test2_data (
    content varchar,
    time    int8
);

CREATE TABLE device_position (
    product_id  varchar,
    lng         varchar,
    lat         varchar,
    create_time int8
);

COMMIT;

-- The .xlsx export: one instrument ("储罐999", 2010000999) with 200,000
-- reports in the last 30 days (one every 12 s), all of them alarms, with
-- the readings and statuses varying as in largest_export.sql. Its device
-- history export, and the alarm export of this database, write 200,000
-- records. Run after schema.sql.
BEGIN;
INSERT INTO realtime_data (product_id, device_name, dataup_interval, update_time)
VALUES ('2010000999', '储罐999', 12, CAST(strftime('%s', 'now') AS INTEGER));

WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 200000)
INSERT INTO his_data (product_id, percent, percent_status, liquid_height, quality, quality_status, pressure,
                      pressure_status, temperature, temperature_status, signal, time, create_time)
SELECT '2010000999', (i % 1000) / 10.0, CASE WHEN i % 3 = 0 THEN 1 WHEN i % 17 = 0 THEN 21 ELSE 0 END,
       i % 300, (i * 7) % 20000 + 0.25, 0, (i % 250) / 100.0, CASE WHEN i % 3 = 0 THEN 0 ELSE 2 END,
       -150 + (i % 100) / 10.0, 0, 90, CAST(strftime('%s', 'now') AS INTEGER) - 60 - i * 12,
       CAST(strftime('%s', 'now') AS INTEGER) - 60 - i * 12
FROM k;
COMMIT;

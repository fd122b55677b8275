-- The largest .xls export: 200 instruments reporting in the last 30 days; one of
-- them ("储罐42", 2010000042) with 65,535 alarm reports, the others 300,000
-- normal ones. Both exports with the default range then write 65,535
-- records: the alarm history of everything, the device history of 2010000042.
-- Run after schema.sql.
BEGIN;
WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 200)
INSERT INTO realtime_data (product_id, device_name, dataup_interval, update_time)
SELECT '20' || (10000000 + i), '储罐' || i, 60, CAST(strftime('%s', 'now') AS INTEGER) FROM k;

WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 65535)
INSERT INTO his_data (product_id, percent, percent_status, liquid_height, quality, quality_status, pressure,
                      pressure_status, temperature, temperature_status, signal, time, create_time)
SELECT '2010000042', (i % 1000) / 10.0, CASE WHEN i % 3 = 0 THEN 1 WHEN i % 17 = 0 THEN 21 ELSE 0 END,
       i % 300, (i * 7) % 20000 + 0.25, 0, (i % 250) / 100.0, CASE WHEN i % 3 = 0 THEN 0 ELSE 2 END,
       -150 + (i % 100) / 10.0, 0, 90, CAST(strftime('%s', 'now') AS INTEGER) - 60 - i * 38,
       CAST(strftime('%s', 'now') AS INTEGER) - 60 - i * 38
FROM k;

WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < 300000)
INSERT INTO his_data (product_id, percent, percent_status, liquid_height, quality, quality_status, pressure,
                      pressure_status, temperature, temperature_status, signal, time, create_time)
SELECT '20' || (10000000 + (i % 199) + CASE WHEN i % 199 >= 42 THEN 1 ELSE 0 END), 50.0, 0, 120, 800.0, 0, 0.5, 0,
       -140.0, 0, 90, CAST(strftime('%s', 'now') AS INTEGER) - 60 - (i * 8), CAST(strftime('%s', 'now') AS INTEGER)
FROM k;
COMMIT;

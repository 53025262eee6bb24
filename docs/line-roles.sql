-- The line database's privileges: run as line_admin (the role that made the tables with the
-- first job create) after that first job create, and again after a newer tq480vnx-cli has
-- brought the schema up. The roles themselves are the plant's to make, e.g.
--   CREATE ROLE line_admin LOGIN;  GRANT CREATE ON SCHEMA public TO line_admin;
--   CREATE ROLE line_station LOGIN;
-- A station may read the jobs, take and give back rows, and write its units; it may not
-- make, change or remove a job, nor remove a row or a unit.
GRANT USAGE ON SCHEMA public TO line_station;
GRANT SELECT ON tq_schema, tq_job, tq_counter TO line_station;
GRANT SELECT, INSERT ON tq_row TO line_station;
GRANT UPDATE (state, station, cable, label, unit_id, taken) ON tq_row TO line_station;
GRANT UPDATE (next_row) ON tq_counter TO line_station;
GRANT INSERT, SELECT (job, unit_id) ON tq_unit TO line_station;
GRANT USAGE ON SEQUENCE tq_unit_seq_seq TO line_station;
GRANT SELECT, INSERT, UPDATE ON tq_station TO line_station;

#!/usr/bin/env python3
# The check-rate benchmarks' site: N services of "check_dummy 0" on N/100 hosts, each service due
# every second (interval_length=1, check interval 1), checked by WORKERS workers, reaped every
# second. EXTRA holds main-configuration lines to add.
#   gen_dummy_site.py DIR N PLUGIN_DIR WORKERS USER GROUP [EXTRA]
import sys
work, n, plugins, workers, user, group = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], sys.argv[6]
extra = sys.argv[7] if len(sys.argv) > 7 else ""
open(f"{work}/main.cfg", "w").write(f"""log_file=sentrel.log
status_file=status.dat
temp_file={work}/status.tmp
lock_file=sentrel.pid
query_socket=sentrel.qh
check_result_path={work}
object_cache_file=objects.cache
cfg_file=objects.cfg
sentrel_user={user}
sentrel_group={group}
interval_length=1
max_concurrent_checks=0
check_workers={workers}
status_update_interval=5
check_result_reaper_frequency=1
use_syslog=0
""" + (extra + "\n" if extra else ""))
days = "".join(f"\t{d} 00:00-24:00\n" for d in ("sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"))
out = [f"define timeperiod {{\n\ttimeperiod_name always\n\talias always\n{days}}}\n",
       f"define command {{\n\tcommand_name dummy\n\tcommand_line {plugins}/check_dummy 0\n}}\n"]
hosts = max(1, n // 100)
for h in range(hosts):
    out.append(f"define host {{\n\thost_name h{h}\n\tcheck_command dummy\n\tcheck_period always\n"
               f"\tmax_check_attempts 1\n\tcheck_interval 60\n}}\n")
for s in range(n):
    out.append(f"define service {{\n\thost_name h{s % hosts}\n\tservice_description s{s}\n\tcheck_command dummy\n"
               f"\tcheck_period always\n\tmax_check_attempts 1\n\tcheck_interval 1\n\tretry_interval 1\n}}\n")
open(f"{work}/objects.cfg", "w").write("".join(out))

#!/usr/bin/env python3
"""Writes a large site configuration for the verifier benchmark.

gen_site.py DIR SCALE: SCALE 1 is 10,000 hosts, 100,000 services (10 per host), 1,000 host
groups, one service group holding every service and 100,000 same-host service dependencies.
"""
import os
import sys

def main():
    out, scale = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    hosts = int(10000 * scale)
    per_host = 10
    groups = max(1, int(1000 * scale))
    os.makedirs(os.path.join(out, "objects"), exist_ok=True)
    os.makedirs(os.path.join(out, "spool"), exist_ok=True)
    with open(os.path.join(out, "main.cfg"), "w") as f:
        f.write("log_file=sentrel.log\ncheck_result_path=spool\ntemp_path=/tmp\n"
                "cfg_dir=objects\nillegal_macro_output_chars=`~$&|'\"<>\n")
    with open(os.path.join(out, "objects", "base.cfg"), "w") as f:
        f.write("define timeperiod {\n timeperiod_name 24x7\n alias always\n sunday 00:00-24:00\n monday 00:00-24:00\n"
                " tuesday 00:00-24:00\n wednesday 00:00-24:00\n thursday 00:00-24:00\n"
                " friday 00:00-24:00\n saturday 00:00-24:00\n}\n")
        f.write("define command {\n command_name check_dummy\n command_line /bin/true $ARG1$\n}\n")
        f.write("define command {\n command_name notify\n command_line /bin/true\n}\n")
        f.write("define contact {\n contact_name admin\n host_notification_period 24x7\n"
                " service_notification_period 24x7\n host_notification_commands notify\n"
                " service_notification_commands notify\n}\n")
        f.write("define host {\n name host-tpl\n check_command check_dummy!0\n check_period 24x7\n"
                " max_check_attempts 3\n notification_period 24x7\n contacts admin\n register 0\n}\n")
        f.write("define service {\n name svc-tpl\n check_command check_dummy!0\n check_period 24x7\n"
                " max_check_attempts 3\n check_interval 5\n retry_interval 1\n"
                " notification_period 24x7\n contacts admin\n register 0\n}\n")
        f.write("define servicegroup {\n servicegroup_name everything\n}\n")
        for g in range(groups):
            f.write("define hostgroup {\n hostgroup_name hg%04d\n}\n" % g)
    with open(os.path.join(out, "objects", "hosts.cfg"), "w") as f:
        for h in range(hosts):
            f.write("define host {\n use host-tpl\n host_name host%06d\n address 127.0.0.1\n"
                    " hostgroups hg%04d\n}\n" % (h, h % groups))
    with open(os.path.join(out, "objects", "services.cfg"), "w") as f:
        for h in range(hosts):
            for s in range(per_host):
                f.write("define service {\n use svc-tpl\n host_name host%06d\n"
                        " service_description svc%02d\n servicegroups everything\n}\n" % (h, s))
    with open(os.path.join(out, "objects", "deps.cfg"), "w") as f:
        for h in range(hosts):
            # A chain svc00 <- svc01 <- ... plus one shortcut: ten per host, no cycle.
            pairs = [(s - 1, s) for s in range(1, per_host)] + [(0, per_host // 2)]
            for master, dependent in pairs:
                f.write("define servicedependency {\n host_name host%06d\n service_description svc%02d\n"
                        " dependent_service_description svc%02d\n notification_failure_criteria c\n}\n"
                        % (h, master, dependent))

if __name__ == "__main__":
    main()

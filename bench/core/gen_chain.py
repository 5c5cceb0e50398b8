#!/usr/bin/env python3
"""Writes a site whose objects form one long chain, for the chain benchmark.

gen_chain.py DIR KIND N: KIND is hostgroup_members (N groups, each naming the next as a
member group, one host in the last), templates (N host templates, each using the next) or
parents (N hosts, each the parent of the one before it).
"""
import os
import sys

BASE = """define command {
 command_name check
 command_line /bin/true
}
define timeperiod {
 timeperiod_name 24x7
 alias always
 monday 00:00-24:00
}
define contact {
 contact_name admin
 host_notification_period 24x7
 service_notification_period 24x7
 host_notification_commands check
 service_notification_commands check
}
"""

def host(name, extra=""):
    return ("define host {\n host_name %s\n address 127.0.0.1\n check_command check\n"
            " max_check_attempts 3\n contacts admin\n notification_period 24x7\n"
            " check_period 24x7\n%s}\n" % (name, extra))

def main():
    out, kind, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "main.cfg"), "w") as f:
        f.write("log_file=sentrel.log\nuse_syslog=0\ncheck_result_path=/tmp\ntemp_path=/tmp\n"
                "cfg_file=objects.cfg\nillegal_macro_output_chars=`~$&|'\"<>\n")
    parts = [BASE]
    if kind == "hostgroup_members":
        parts.append(host("h0"))
        for i in range(n):
            member = " hostgroup_members g%d\n" % (i + 1) if i < n - 1 else " members h0\n"
            parts.append("define hostgroup {\n hostgroup_name g%d\n alias g\n%s}\n" % (i, member))
    elif kind == "templates":
        for i in range(n):
            use = " use t%d\n" % (i + 1) if i < n - 1 else ""
            parts.append("define host {\n name t%d\n register 0\n%s}\n" % (i, use))
        parts.append(host("h", " use t0\n"))
    elif kind == "parents":
        for i in range(n):
            parts.append(host("h%d" % i, " parents h%d\n" % (i + 1) if i < n - 1 else ""))
    else:
        sys.exit("unknown kind " + kind)
    with open(os.path.join(out, "objects.cfg"), "w") as f:
        f.write("".join(parts))

if __name__ == "__main__":
    main()

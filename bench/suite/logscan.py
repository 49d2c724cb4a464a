# log scan, as logscan.zm does it.
import re
import sys

line_re = re.compile(r'^(\d{4}-\d\d-\d\d) (\d\d):\d\d:\d\d (\w+) \[([\w-]+)\] (GET|POST|PUT|DELETE) (\S+) (\d{3}) (\d+)ms from (\d+\.\d+\.\d+)\.\d+', re.A)
user_re = re.compile(r'^/api/v\d+/users/\d+$', re.A)
fault_re = re.compile(r'timeout|refused|reset by peer')
def main():
    level = {}
    status = {}
    slow = {}
    client = {}
    lines = bad = faults = 0
    total_ms = 0
    with open(sys.argv[1]) as f:
        for line in f:
            lines += 1
            m = line_re.search(line)
            if not m:
                bad += 1
                continue
            lv, method, path, code, ms, net = m.group(3, 5, 6, 7, 8, 9)
            level[lv] = level.get(lv, 0) + 1
            key = code[0] + 'xx'
            status[key] = status.get(key, 0) + 1
            ms = int(ms)
            total_ms += ms
            if ms > 900:
                slow[method] = slow.get(method, 0) + 1
            if user_re.search(path):
                client[net] = client.get(net, 0) + 1
            if fault_re.search(line):
                faults += 1
    print("lines %d bad %d faults %d total_ms %d" % (lines, bad, faults, total_ms))
    for k in sorted(level):
        print("level %s %d" % (k, level[k]))
    for k in sorted(status):
        print("status %s %d" % (k, status[k]))
    for k in sorted(slow):
        print("slow %s %d" % (k, slow[k]))
    for k in sorted(client, key=lambda c: (-client[c], c))[:5]:
        print("client %s %d" % (k, client[k]))


main()

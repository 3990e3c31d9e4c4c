# Reads a metrics page from standard input with the text parser of
# prometheus_client and writes what the parser made of it, one JSON array a
# line, so that a test compares it as text:
#   ["family", name, type, help]
#   ["sample", name, {label: value}, value]
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

sys.stdin.reconfigure(encoding="utf-8")
sys.stdout.reconfigure(encoding="utf-8")

for family in text_string_to_metric_families(sys.stdin.read()):
    print(json.dumps(["family", family.name, family.type, family.documentation],
                     ensure_ascii=False))
    for sample in family.samples:
        print(json.dumps(["sample", sample.name, sample.labels, sample.value],
                         ensure_ascii=False, sort_keys=True))

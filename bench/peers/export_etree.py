#!/usr/bin/env python3
"""Peer of `velmora-cli export XML OUT --to json`: ElementTree and json, as a user would write it.

usage: export_etree.py XML OUT
"""
import json
import sys
import xml.etree.ElementTree as ET

xml_path, out_path = sys.argv[1:3]
root = ET.parse(xml_path).getroot()
sections = [{"name": s.findtext("Name") or "",
             "keys": [{"name": k.findtext("Name") or "", "value": k.findtext("Value") or ""}
                      for k in s.findall("KeyList/Key")]}
            for s in root.findall("SectionList/Section")]
with open(out_path, "w", encoding="utf-8") as f:
    json.dump({"sections": sections}, f, ensure_ascii=False)

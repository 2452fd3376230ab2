#!/usr/bin/env python3
"""Makes the almanac's city.dat from tzdata's zone.tab and the committed
list of United States and Canadian cities.

city.dat holds 32-byte records: a name as a length byte and up to 23 bytes
(Windows-1252), then latitude (north positive) and longitude (west positive)
as little-endian IEEE singles. zone.tab gives ISO 6709 coordinates with east
positive longitudes; they are negated here. One city per zone, named after
the zone's last part; a name of the committed list wins over a zone's.

Usage: make_city_dat.py [--zone-tab PATH] [--list PATH] [--out PATH]
"""
import argparse
import csv
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
NAME_MAX = 23


def iso6709(text):
    """'+4120+01950' -> (41.333, 19.833); also with seconds."""
    m = re.fullmatch(r'([+-])(\d{2})(\d{2})(\d{2})?([+-])(\d{3})(\d{2})(\d{2})?', text)
    if not m:
        raise ValueError('bad coordinates: ' + text)

    def part(sign, d, mi, s):
        v = int(d) + int(mi) / 60 + (int(s) if s else 0) / 3600
        return -v if sign == '-' else v

    return part(*m.group(1, 2, 3, 4)), part(*m.group(5, 6, 7, 8))


def zone_cities(path):
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            fields = line.rstrip('\n').split('\t')
            lat, lon_east = iso6709(fields[1])
            name = fields[2].rsplit('/', 1)[-1].replace('_', ' ')
            yield name[:NAME_MAX].rstrip(), lat, -lon_east


def listed_cities(path):
    with open(path, encoding='utf-8') as f:
        rows = csv.reader(line for line in f if not line.startswith('#'))
        for row in rows:
            if not row:
                continue
            name, lat, lon_west = row[0].strip(), float(row[1]), float(row[2])
            if len(name) > NAME_MAX:
                raise ValueError('name longer than %d characters: %s' % (NAME_MAX, name))
            yield name, lat, lon_west


def record(name, lat, lon_west):
    raw = name.encode('cp1252')
    if not (abs(lat) <= 90 and abs(lon_west) <= 180):
        raise ValueError('coordinates out of range: ' + name)
    return struct.pack('<B23sff', len(raw), raw, lat, lon_west)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--zone-tab', default='/usr/share/zoneinfo/zone.tab')
    ap.add_argument('--list', default=os.path.join(HERE, 'us_canada_cities.csv'))
    ap.add_argument('--out', default=os.path.join(HERE, 'city.dat'))
    args = ap.parse_args()

    cities = {}
    for name, lat, lon in listed_cities(args.list):
        cities[name] = (lat, lon)
    for name, lat, lon in zone_cities(args.zone_tab):
        cities.setdefault(name, (lat, lon))
    with open(args.out, 'wb') as out:
        for name in sorted(cities, key=str.casefold):
            out.write(record(name, *cities[name]))
    print('%s: %d cities' % (args.out, len(cities)), file=sys.stderr)


if __name__ == '__main__':
    main()

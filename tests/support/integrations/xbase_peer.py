"""xBase tables through Debian's independent libraries, for the tests.

  write <path> <kind> <fields>    <json rows>   python3-dbf writes a table (kind db3, fp, vfp);
                                                 "YYYY-MM-DD" texts become dates in D fields
  read <path>                                    python3-dbfread prints the table as JSON
  lock-append <path> <text>                      takes a POSIX write lock on the whole file,
                                                 prints "locked", waits for a line on stdin,
                                                 appends one record (first field <text>) by
                                                 hand, then releases the lock
"""
import datetime
import fcntl
import json
import struct
import sys


def write(path, kind, fields, rows):
    import dbf
    table = dbf.Table(path, fields, dbf_type=kind, codepage='cp1252')
    table.open(dbf.READ_WRITE)
    types = [table.field_info(n).field_type for n in table.field_names]
    for row in rows:
        values = []
        for value, ftype in zip(row, types):
            if ftype == dbf.FieldType.DATE and isinstance(value, str):
                value = datetime.date.fromisoformat(value) if value else None
            values.append(value)
        table.append(tuple(values))
    table.close()


def read(path):
    import dbfread
    table = dbfread.DBF(path, encoding='cp1252', char_decode_errors='strict')
    out = {
        'version': table.header.dbversion,
        'count': table.header.numrecords,
        'codepage': table.header.language_driver,
        'fields': [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
        'records': [],
    }
    for record in table:
        out['records'].append({k: (v.isoformat() if isinstance(v, datetime.date) else v)
                               for k, v in record.items()})
    print(json.dumps(out))


def lock_append(path, text):
    with open(path, 'r+b') as f:
        fcntl.lockf(f, fcntl.LOCK_EX)
        print('locked', flush=True)
        sys.stdin.readline()
        head = f.read(12)
        count, header_length, record_length = struct.unpack('<IHH', head[4:12])
        record = b' ' + text.encode('cp1252')
        record += b' ' * (record_length - len(record))
        f.seek(header_length + count * record_length)
        f.write(record + b'\x1a')
        f.seek(4)
        f.write(struct.pack('<I', count + 1))
        f.flush()
        fcntl.lockf(f, fcntl.LOCK_UN)


def main():
    command = sys.argv[1]
    if command == 'write':
        write(sys.argv[2], sys.argv[3], sys.argv[4], json.loads(sys.argv[5]))
    elif command == 'read':
        read(sys.argv[2])
    elif command == 'lock-append':
        lock_append(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + command)


main()

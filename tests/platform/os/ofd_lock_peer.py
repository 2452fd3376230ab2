"""An independent lock peer: takes and tests open-file-description locks
with nothing but Python's fcntl module. One command a line on stdin:
  lock PATH OFFSET LENGTH   -> "granted" | "held"   (a write lock, never waiting)
  getlk PATH OFFSET LENGTH  -> "free" | "locked"    (as another description sees it)
  exit
"""
import errno
import fcntl
import os
import struct
import sys

F_OFD_GETLK = 36
F_OFD_SETLK = 37

# struct flock on 64-bit Linux: short l_type, short l_whence, off_t l_start,
# off_t l_len, pid_t l_pid (0 for these locks), padded to 32 bytes.
FLOCK = "hhqqi4x"


def flock(kind, offset, length):
    return struct.pack(FLOCK, kind, os.SEEK_SET, offset, length, 0)


def main():
    files = {}
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "exit":
            break
        path, offset, length = words[1], int(words[2]), int(words[3])
        if path not in files:
            files[path] = os.open(path, os.O_RDWR | os.O_CLOEXEC)
        fd = files[path]
        if words[0] == "lock":
            try:
                fcntl.fcntl(fd, F_OFD_SETLK, flock(fcntl.F_WRLCK, offset, length))
                reply = "granted"
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.EACCES):
                    raise
                reply = "held"
        else:
            answer = fcntl.fcntl(fd, F_OFD_GETLK, flock(fcntl.F_WRLCK, offset, length))
            kind = struct.unpack(FLOCK, answer)[0]
            reply = "free" if kind == fcntl.F_UNLCK else "locked"
        print(reply, flush=True)


if __name__ == "__main__":
    assert struct.calcsize(FLOCK) == 32
    main()

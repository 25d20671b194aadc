// What kind of file system holds a path. On Windows the one question asked
// of it, whether the folder is on another machine, is answered from the
// drive's type: a network drive or a \\server\share path gives SMB's
// number, anything else 0.
#pragma once

struct statfs {
  long f_type;
};

// Once the data reset has begun, nothing may create or replace a file again:
// a late history write, groups save or finished reception would otherwise
// bring data back after the folders were emptied. Every step that creates or
// renames a file runs inside a FileWriteScope.
#pragma once

class FileWriteScope {
  public:
    FileWriteScope();
    ~FileWriteScope();
    FileWriteScope(const FileWriteScope&) = delete;
    FileWriteScope& operator=(const FileWriteScope&) = delete;
    // False once writes are stopped: the caller gives up as on a failed write.
    bool allowed() const { return allowed_; }

  private:
    bool allowed_;
};

// Refuses every later scope and waits until the running ones have ended.
// Must not be called inside a scope.
void stopFileWrites();
bool fileWritesStopped();

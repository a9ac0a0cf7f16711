/* What the C callers under tests/windows share: the check that counts failures, and running a
   tool that lies beside the caller (t5557-tool.exe, lockgateway-tool.exe) for its output. */
#ifndef CALLER_SUPPORT_H
#define CALLER_SUPPORT_H

#include <windows.h>

#include <stdio.h>
#include <string.h>

static int failures = 0;

static void Check(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

/* This program's folder, with the trailing separator. */
static void OwnFolder(char* folder, DWORD size) {
  DWORD length = GetModuleFileNameA(NULL, folder, size);
  while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/') --length;
  folder[length] = '\0';
}

/* Runs `tool` from this program's folder with `arguments`; its output into `output` (cut to
   `size`; none when null). The tool's exit status, or -1 when it could not be started. */
static int RunTool(const char* tool, const char* arguments, char* output, size_t size) {
  char folder[MAX_PATH];
  char command[2 * MAX_PATH];
  OwnFolder(folder, MAX_PATH);
  /* The outer quotes are taken off by the command interpreter, the inner ones keep the path. */
  snprintf(command, sizeof command, "\"\"%s%s\" %s\"", folder, tool, arguments);
  FILE* pipe = _popen(command, "r");
  if (pipe == NULL) return -1;
  size_t used = 0;
  char line[256];
  while (fgets(line, sizeof line, pipe) != NULL) {
    size_t length = strlen(line);
    if (output != NULL && used + length < size) {
      memcpy(output + used, line, length);
      used += length;
    }
  }
  if (output != NULL) output[used] = '\0';
  return _pclose(pipe);
}

#endif

// The file service of the page. The permission check has already held each path against the
// operation's scope; every operation runs on the file service's own worker thread, in the order
// the page sent them, so that a slow disk or several megabytes never stall the window and a
// write is seen by the requests sent after it.
#include "host/file_service.h"
#include "host/services_internal.h"

namespace yarvo::host {
namespace {

void read_file(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  answer_in_order(
      Lane::Files,
      [path = *path]() -> CommandAnswer {
        Bytes bytes;
        if (auto error = read_whole_file(path, bytes)) return Refusal{*error};
        return BytesAnswer{std::move(bytes)};
      },
      std::move(reply));
}

void write_file(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  answer_in_order(
      Lane::Files,
      [path = *path, data = request.binary]() -> CommandAnswer {
        if (auto error = write_whole_file(path, data)) return Refusal{*error};
        return null_answer();
      },
      std::move(reply));
}

void exists(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  answer_in_order(
      Lane::Files, [path = *path]() -> CommandAnswer { return json_answer(path_exists(path)); },
      std::move(reply));
}

void stat(const ServiceRequest& request, Reply reply) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  answer_in_order(
      Lane::Files,
      [path = *path]() -> CommandAnswer {
        FileStat info;
        if (auto error = stat_path(path, info)) return Refusal{*error};
        return json_answer({{"size", info.size}, {"mtimeMs", info.mtime_ms}});
      },
      std::move(reply));
}

// A folder operation on `path` with an optional `recursive` flag, on the files' lane.
void answer_folder_operation(const ServiceRequest& request, Reply reply,
                             std::optional<std::string> (*operation)(const std::string&, bool)) {
  bool bad = false;
  auto path = text_arg(request, "path", bad);
  if (!path) return reply(invalid_args(request, "path"));
  bool recursive = bool_arg(request, "recursive", bad).value_or(false);
  if (bad) return reply(invalid_args(request, "recursive"));
  answer_in_order(
      Lane::Files,
      [path = *path, recursive, operation]() -> CommandAnswer {
        if (auto error = operation(path, recursive)) return Refusal{*error};
        return null_answer();
      },
      std::move(reply));
}

void mkdir(const ServiceRequest& request, Reply reply) {
  answer_folder_operation(request, std::move(reply), make_folder);
}

void remove(const ServiceRequest& request, Reply reply) {
  answer_folder_operation(request, std::move(reply), remove_path);
}

}  // namespace

void register_file_services() {
  register_service_operation("fs:read_file", read_file);
  register_service_operation("fs:write_file", write_file);
  register_service_operation("fs:exists", exists);
  register_service_operation("fs:stat", stat);
  register_service_operation("fs:mkdir", mkdir);
  register_service_operation("fs:remove", remove);
}

}  // namespace yarvo::host

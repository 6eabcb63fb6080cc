/*
 * Holds reply bytes as a list of blocks, each kept alive by a shared owner, and serves them to GIO
 * readers. `of`, `text` and `json_reply_body` build bodies. `deflated_body` swaps a body for its
 * zlib stream only when that at least halves it. `reply_body_stream` moves a body into a
 * GInputStream subclass. Each read copies from the stream's offset and advances it; an async read
 * completes inside the caller's own call while few completions are nested, and through an idle
 * source after that.
 */
#include "platform/linux/reply_body.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

namespace morvane {

// ---- the body

void ReplyBody::add(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size) {
  // Zero-length additions leave the body unchanged, so an empty body has no blocks at all.
  if (size == 0) return;
  blocks_.push_back(Block{std::move(owner), data, size});
  size_ += size;
}

// A null `bytes` gives an empty body. The pointer and size are read before `bytes` is moved into
// the owner, because the move leaves `bytes` null.
ReplyBody ReplyBody::of(SharedBytes bytes) {
  ReplyBody body;
  if (bytes) {
    const std::uint8_t* data = bytes->data();
    const std::size_t size = bytes->size();
    body.add(std::move(bytes), data, size);
  }
  return body;
}

// The string is moved into a shared const string that owns the bytes; since it never changes
// again, the pointer into it stays valid for every copy of the body.
ReplyBody ReplyBody::text(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  ReplyBody body;
  body.add(owned, reinterpret_cast<const std::uint8_t*>(owned->data()), owned->size());
  return body;
}

// Walks the blocks, tracking where each starts; `offset` advances by each copy, so the next block
// is read from its start. Example: blocks of 3 and 5 bytes, read(2, out, 4) takes 1 byte from the
// first and 3 from the second, answering 4. An offset at or past the end answers 0.
std::size_t ReplyBody::read(std::size_t offset, void* out, std::size_t count) const {
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  std::size_t start = 0;  // offset of the current block within the body
  for (const Block& b : blocks_) {
    if (done == count) break;
    if (offset < start + b.size) {
      const std::size_t from = offset - start;
      const std::size_t n = std::min(b.size - from, count - done);
      std::memcpy(dst + done, b.data + from, n);
      done += n;
      offset += n;
    }
    start += b.size;
  }
  return done;
}

namespace {

// Writes the serializer's output into blocks that are filled and never moved: small replies stay in one
// small block, large ones grow their blocks up to 1 MiB.
class BlockWriter final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    while (length > 0) {
      // A block is only ever appended to within the capacity it reserved, so its string never
      // reallocates and its data pointer stays fixed.
      if (!current_ || current_->size() == current_->capacity()) next_block();
      const std::size_t n = std::min(length, current_->capacity() - current_->size());
      current_->append(s, n);
      s += n;
      length -= n;
    }
  }
  // The partly filled last block is included; the writer is empty afterwards.
  std::vector<std::shared_ptr<std::string>> take() {
    if (current_) blocks_.push_back(std::move(current_));
    return std::move(blocks_);
  }

 private:
  static constexpr std::size_t kFirstBlock = 4096, kLargestBlock = std::size_t{1} << 20;
  void next_block() {
    // Block capacities go 4096, 8192, and so on, capped at 1 MiB; doubling the actual capacity
    // also covers a reserve that rounded up.
    const std::size_t size = current_ ? std::min(current_->capacity() * 2, kLargestBlock) : kFirstBlock;
    if (current_) blocks_.push_back(std::move(current_));
    current_ = std::make_shared<std::string>();
    current_->reserve(size);
  }
  std::shared_ptr<std::string> current_;
  std::vector<std::shared_ptr<std::string>> blocks_;
};

}  // namespace

ReplyBody json_reply_body(const Json& value) {
  auto writer = std::make_shared<BlockWriter>();
  // The arguments are: indent character ' ', and replacing invalid UTF-8. The dump call passes no
  // pretty printing, no ASCII escaping, and indent 0.
  nlohmann::detail::serializer<Json> serializer(writer, ' ', Json::error_handler_t::replace);
  serializer.dump(value, false, false, 0);
  ReplyBody body;
  // Each block's shared pointer becomes its owner in the body, so the text is never copied again.
  for (auto& block : writer->take()) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(block->data());
    const std::size_t size = block->size();
    body.add(std::move(block), data, size);
  }
  return body;
}

std::optional<ReplyBody> deflated_body(const std::uint8_t* data, std::size_t size) {
  // One compressor per answering thread: making one costs more than compressing a small reply.
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  // Level 1 is the fastest. The thread_local compressor is made on a thread's first call and freed
  // when that thread exits.
  thread_local std::unique_ptr<libdeflate_compressor, Free> compressor(libdeflate_alloc_compressor(1));
  // If allocation fails, the caller sends the bytes uncompressed.
  if (!compressor) return std::nullopt;
  const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
  // Not value-initialised: only the pages the compressed stream fills are ever touched.
  std::shared_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
  const std::size_t packed = libdeflate_zlib_compress(compressor.get(), data, size, out.get(), bound);
  // A result of 0 means compression failed. Output must be at most half the input: for 300000
  // bytes, anything over 150000 is refused.
  if (packed == 0 || packed > size / 2) return std::nullopt;
  ReplyBody body;
  const std::uint8_t* start = out.get();
  // `start` is taken before `out` is moved into the body as the owner of the compressed bytes.
  body.add(std::move(out), start, packed);
  return body;
}

std::optional<ReplyBody> deflated_body(const ReplyBody& body) {
  // A single block is compressed where it lies. Several blocks are first joined into a temporary
  // buffer, which is freed on return because the compressed output has its own owner.
  if (body.blocks_.size() == 1) return deflated_body(body.blocks_[0].data, body.blocks_[0].size);
  std::unique_ptr<std::uint8_t[]> joined(new std::uint8_t[body.size()]);
  body.read(0, joined.get(), body.size());
  return deflated_body(joined.get(), body.size());
}

// ---- the stream

namespace {

// The result of one read: completed at once while the burst lasts, else from an idle source.
struct MorvaneReadResult {
  GObject parent;
  GObject* source;
  GAsyncReadyCallback callback;
  gpointer user_data;
  gssize count;
  GError* error;
};
struct MorvaneReadResultClass {
  GObjectClass parent;
};

void morvane_read_result_iface_init(GAsyncResultIface* iface);
// Registers the result type and gives it the GAsyncResult interface.
G_DEFINE_TYPE_WITH_CODE(MorvaneReadResult, morvane_read_result, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_ASYNC_RESULT, morvane_read_result_iface_init))

void morvane_read_result_finalize(GObject* object) {
  // Drops the stream reference taken in read_async and the error, if any.
  auto* self = reinterpret_cast<MorvaneReadResult*>(object);
  g_clear_object(&self->source);
  g_clear_error(&self->error);
  G_OBJECT_CLASS(morvane_read_result_parent_class)->finalize(object);
}
void morvane_read_result_class_init(MorvaneReadResultClass* klass) { G_OBJECT_CLASS(klass)->finalize = morvane_read_result_finalize; }
void morvane_read_result_init(MorvaneReadResult* self) {
  self->source = nullptr;
  self->callback = nullptr;
  self->user_data = nullptr;
  self->count = 0;
  self->error = nullptr;
}

struct MorvaneReplyStream {
  GInputStream parent;
  ReplyBody* body;
  std::size_t offset;
  int depth;  // reads completed inside one another
};
struct MorvaneReplyStreamClass {
  GInputStreamClass parent;
};

G_DEFINE_TYPE(MorvaneReplyStream, morvane_reply_stream, G_TYPE_INPUT_STREAM)

void morvane_reply_stream_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data);

gpointer morvane_read_result_get_user_data(GAsyncResult* result) { return reinterpret_cast<MorvaneReadResult*>(result)->user_data; }
GObject* morvane_read_result_get_source_object(GAsyncResult* result) {
  GObject* source = reinterpret_cast<MorvaneReadResult*>(result)->source;
  return source ? G_OBJECT(g_object_ref(source)) : nullptr;
}
// The tag is the address of the async read function, so only results from this stream type count
// as tagged.
gboolean morvane_read_result_is_tagged(GAsyncResult*, gpointer tag) {
  return tag == reinterpret_cast<gpointer>(&morvane_reply_stream_read_async);
}
void morvane_read_result_iface_init(GAsyncResultIface* iface) {
  iface->get_user_data = morvane_read_result_get_user_data;
  iface->get_source_object = morvane_read_result_get_source_object;
  iface->is_tagged = morvane_read_result_is_tagged;
}

// A cancelled read answers -1 with the error set. At the end of the body, `read` copies nothing
// and 0 is returned, which readers take as end of stream.
gssize morvane_reply_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  auto* self = reinterpret_cast<MorvaneReplyStream*>(stream);
  const std::size_t n = self->body->read(self->offset, buffer, count);
  self->offset += n;
  return static_cast<gssize>(n);
}

// Drops the reference from g_object_new once the callback has returned. A callback that wants the
// result later must take its own reference.
void complete(MorvaneReadResult* result) {
  result->callback(result->source, G_ASYNC_RESULT(result), result->user_data);
  g_object_unref(result);
}

// Removing the source means each deferred result completes exactly once.
gboolean complete_later(gpointer data) {
  complete(static_cast<MorvaneReadResult*>(data));
  return G_SOURCE_REMOVE;
}

void morvane_reply_stream_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority,
                             GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  auto* self = reinterpret_cast<MorvaneReplyStream*>(stream);
  auto* result = static_cast<MorvaneReadResult*>(g_object_new(morvane_read_result_get_type(), nullptr));
  result->source = G_OBJECT(g_object_ref(stream));
  result->callback = callback;
  result->user_data = user_data;
  // The read itself is a copy from memory: done now, whichever way it completes.
  result->count = morvane_reply_stream_read(stream, buffer, count, cancellable, &result->error);
  // The callback often starts the next read from inside `complete`, so completions nest and
  // `depth` counts them. Reads 1 to 128 in a row complete on the stack. The 129th goes to an idle
  // source, which lets the stack unwind and the main loop run before the next burst.
  if (self->depth < kInlineReads) {
    ++self->depth;
    complete(result);
    --self->depth;
  } else {
    g_idle_add_full(io_priority, complete_later, result, nullptr);
  }
}

// The error stays owned by the result, which frees it at finalize; the caller gets a copy.
gssize morvane_reply_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  auto* r = reinterpret_cast<MorvaneReadResult*>(result);
  if (r->error) {
    g_propagate_error(error, g_error_copy(r->error));
    return -1;
  }
  return r->count;
}

// Nothing needs releasing here; the body lives until finalize.
gboolean morvane_reply_stream_close(GInputStream*, GCancellable*, GError**) { return TRUE; }

void morvane_reply_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<MorvaneReplyStream*>(object);
  // The stream owns the heap copy of the body made in reply_body_stream.
  delete self->body;
  self->body = nullptr;
  G_OBJECT_CLASS(morvane_reply_stream_parent_class)->finalize(object);
}

void morvane_reply_stream_class_init(MorvaneReplyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = morvane_reply_stream_finalize;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = morvane_reply_stream_read;
  input->read_async = morvane_reply_stream_read_async;
  input->read_finish = morvane_reply_stream_read_finish;
  input->close_fn = morvane_reply_stream_close;
}

void morvane_reply_stream_init(MorvaneReplyStream* self) {
  self->body = nullptr;
  self->offset = 0;
  self->depth = 0;
}

}  // namespace

// The body is moved into a heap copy owned by the stream. The caller receives the one reference
// from g_object_new.
GInputStream* reply_body_stream(ReplyBody body) {
  auto* stream = static_cast<MorvaneReplyStream*>(g_object_new(morvane_reply_stream_get_type(), nullptr));
  stream->body = new ReplyBody(std::move(body));
  return G_INPUT_STREAM(stream);
}

}  // namespace morvane

#pragma once
// The connection under a WebSocket layer, plain TCP or TLS, as one type. Beast's HTTP and
// WebSocket operations are most of the object code of a file that uses them: over one type
// they compile once instead of once for each kind of stream. A read or write goes to the
// socket or through TLS with its buffers and completion handler passed on type-erased, in
// transport.cpp, compiled once.
#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/role.hpp>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

namespace net {

class Transport {
 public:
  using executor_type = boost::asio::any_io_executor;
  using error_code = boost::system::error_code;
  using tcp = boost::asio::ip::tcp;
  using TlsStream = boost::asio::ssl::stream<tcp::socket&>;

  // What ends the connection once the WebSocket layer is done with it (the close frames
  // exchanged, or the connection failed).
  enum class Teardown {
    kGraceful,  // Beast's: TLS's close_notify, then the peer's end of TCP is awaited
    kAtOnce,    // the socket is closed at once: nothing is awaited from a peer that may never answer
  };

  explicit Transport(tcp::socket socket, Teardown teardown = Teardown::kGraceful);
  Transport(tcp::socket socket, boost::asio::ssl::context& tls, Teardown teardown = Teardown::kGraceful);
  // The TLS stream refers to the socket: neither moves.
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  tcp::socket& socket() { return socket_; }
  TlsStream* tls() { return tls_ ? &*tls_ : nullptr; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, size_t)>(
        [this](Handler handler, const Buffers& b) { read_some(flatten(b, read_), std::move(handler)); }, token,
        buffers);
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, size_t)>(
        [this](Handler handler, const Buffers& b) { write_some(flatten(b, write_), std::move(handler)); }, token,
        buffers);
  }

  // What Beast's WebSocket layer calls on a timeout, and to end the connection.
  friend void beast_close_socket(Transport& t) {
    error_code ignored;
    t.socket_.close(ignored);
  }
  template <class TeardownHandler>
  friend void async_teardown(boost::beast::role_type role, Transport& t, TeardownHandler&& handler) {
    t.teardown(role, boost::asio::any_completion_handler<void(error_code)>(std::forward<TeardownHandler>(handler)));
  }

 private:
  using Handler = boost::asio::any_completion_handler<void(error_code, size_t)>;
  // Up to 64 buffers, as many as Asio gives one system call: a read or write may move fewer
  // bytes than asked, and the caller goes on with the rest. One read and one write at a time,
  // so each has its own storage, which lives until the operation completes.
  template <class Buffer>
  using Buffers = std::array<Buffer, 64>;
  template <class Sequence, class Buffer>
  static std::span<const Buffer> flatten(const Sequence& in, Buffers<Buffer>& out) {
    size_t n = 0;
    for (auto it = boost::asio::buffer_sequence_begin(in); it != boost::asio::buffer_sequence_end(in) && n < out.size();
         ++it) {
      const Buffer b(*it);
      if (b.size() > 0) out[n++] = b;
    }
    return {out.data(), n};
  }

  void read_some(std::span<const boost::asio::mutable_buffer> buffers, Handler handler);
  void write_some(std::span<const boost::asio::const_buffer> buffers, Handler handler);
  void teardown(boost::beast::role_type role, boost::asio::any_completion_handler<void(error_code)> handler);

  tcp::socket socket_;
  std::optional<TlsStream> tls_;
  Teardown teardown_;
  Buffers<boost::asio::mutable_buffer> read_;
  Buffers<boost::asio::const_buffer> write_;
};

}  // namespace net

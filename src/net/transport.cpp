/*
 * Passes each type-erased read and write to the TLS stream when one was set up, else straight to
 * the socket. It ends the connection by the Teardown chosen at construction.
 */
#include "net/transport.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;

Transport::Transport(tcp::socket socket, Teardown teardown) : socket_(std::move(socket)), teardown_(teardown) {}

Transport::Transport(tcp::socket socket, asio::ssl::context& tls, Teardown teardown)
    : socket_(std::move(socket)), teardown_(teardown) {
  // The TLS stream holds a reference to socket_, so it is built only once socket_ exists.
  tls_.emplace(socket_, tls);
}

void Transport::read_some(std::span<const asio::mutable_buffer> buffers, Handler handler) {
  if (tls_)
    tls_->async_read_some(buffers, std::move(handler));
  else
    socket_.async_read_some(buffers, std::move(handler));
}

void Transport::write_some(std::span<const asio::const_buffer> buffers, Handler handler) {
  if (tls_)
    tls_->async_write_some(buffers, std::move(handler));
  else
    socket_.async_write_some(buffers, std::move(handler));
}

// The handler gets back an executor that can post to.
void Transport::teardown(beast::role_type role, asio::any_completion_handler<void(error_code)> handler) {
  // Binding to the transport's executor makes the completion run there in every branch below.
  auto bound = asio::bind_executor(get_executor(), std::move(handler));
  if (teardown_ == Teardown::kAtOnce) {
    error_code ignored;
    // A close error is ignored: the socket is given up either way, and the handler is told of
    // success.
    socket_.close(ignored);
    // The handler is posted, not called, so it never runs inside the teardown call that started
    // it.
    asio::post(beast::bind_front_handler(std::move(bound), error_code{}));
  } else if (tls_) {
    // Over TLS, Beast's teardown for the SSL stream is used.
    beast::async_teardown(role, *tls_, std::move(bound));
  } else {
    // Over plain TCP, the WebSocket teardown for a socket is used.
    beast::websocket::async_teardown(role, socket_, std::move(bound));
  }
}

}  // namespace net

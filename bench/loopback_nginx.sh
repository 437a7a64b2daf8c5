# Sourced by a benchmark: serves the folder WORK/root with nginx on 127.0.0.1 (a free port, no
# daemon, its files inside WORK). start_loopback_nginx WORK sets nginx_pid and nginx_port and
# returns once the server answers; stop_loopback_nginx stops that process and no other.
nginx_pid=
nginx_port=

start_loopback_nginx() {
  local work=$1 nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx" ] || { echo "bench: nginx is not installed" >&2; return 2; }
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/root;
  }
}
CONF
  "$nginx" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    curl -s -o /dev/null --noproxy '*' -r 0-0 "http://127.0.0.1:$nginx_port/" && return 0
    sleep 0.05
  done
  echo "bench: nginx did not answer on 127.0.0.1:$nginx_port" >&2
  return 1
}

stop_loopback_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}

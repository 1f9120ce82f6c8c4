# Sourced by the benchmark scripts: starts nginx in the foreground on a free port of 127.0.0.1,
# serving a folder, with its configuration, pid, logs and temp paths under a folder of its own.
# Sets NGINX_PORT and NGINX_ACCESS_LOG (one line per request: "<msec> <uri>"); nginx stops when
# the calling script exits.
#
#   nginx_start <state folder> <document root>
nginx_start() {
  local state=$1 root=$2 nginx
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx" ] || { echo "missing nginx: apt-get install nginx-light" >&2; exit 1; }
  mkdir -p "$state/logs" "$state/tmp"
  NGINX_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  NGINX_ACCESS_LOG=$state/logs/access.log
  : >"$NGINX_ACCESS_LOG"
  local user_line=""
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  cat >"$state/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $state/nginx.pid;
error_log $state/logs/error.log warn;
events { worker_connections 64; }
http {
  log_format stamp '\$msec \$uri';
  access_log $NGINX_ACCESS_LOG stamp;
  sendfile on;
  default_type application/octet-stream;
  types { text/html htm html; }
  client_body_temp_path $state/tmp/body;
  proxy_temp_path $state/tmp/proxy;
  fastcgi_temp_path $state/tmp/fastcgi;
  uwsgi_temp_path $state/tmp/uwsgi;
  scgi_temp_path $state/tmp/scgi;
  server {
    listen 127.0.0.1:$NGINX_PORT;
    root $root;
  }
}
CONF
  "$nginx" -p "$state" -e "$state/logs/error.log" -c "$state/nginx.conf" &
  NGINX_PID=$!
  trap 'kill $NGINX_PID 2>/dev/null || true; wait $NGINX_PID 2>/dev/null || true' EXIT
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && break
    sleep 0.1
  done
}

# Sourced by bench/refresh and bench/run: a store of self-signed CAs, each
# naming its own CRL on the test suite's loopback web server.
#
# refresh_setup DIR N starts the server on DIR/www (its process id in
# refresh_server, which the caller stops) and makes DIR/store with N CAs
# in certs/ and an empty crls/, their CRLs in DIR/www/ca<i>.crl and the URL
# of each, one per line, in DIR/urls.  Nothing leaves 127.0.0.1.
#
# With REFRESH_SERVER=nginx the server is nginx instead, as Debian ships
# it, which sends ETag and Last-Modified, answers If-Modified-Since only
# when it is the Last-Modified exactly, and logs the status and body bytes
# of every answer to DIR/nginx/access.log.
refresh_start_nginx() {
    local dir=$1 port
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p "$dir/nginx"
    {
        echo "daemon off; worker_processes 2; pid $dir/nginx/nginx.pid;"
        echo "error_log $dir/nginx/error.log;"
        # The store's files are root's alone when root runs the bench.
        [ "$(id -u)" = 0 ] && echo "user root;"
        echo "events { worker_connections 1024; }"
        echo "http {"
        echo "    log_format bytes '\$status \$body_bytes_sent';"
        echo "    access_log $dir/nginx/access.log bytes;"
        for t in client_body proxy fastcgi uwsgi scgi; do
            echo "    ${t}_temp_path $dir/nginx/$t;"
        done
        echo "    server { listen 127.0.0.1:$port; root $dir/www; }"
        echo "}"
    } >"$dir/nginx/nginx.conf"
    nginx -c "$dir/nginx/nginx.conf" -p "$dir/nginx" &
    refresh_server=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    echo "$port" >"$dir/port"
}

refresh_setup() {
    local dir=$1 cas=$2 top i cert port
    top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    mkdir -p "$dir/www" "$dir/store/crls" "$dir/store/certs" "$dir/ca"
    : >"$dir/port"
    if [ "${REFRESH_SERVER:-}" = nginx ]; then
        refresh_start_nginx "$dir"
    else
        python3 "$top/tests/support/crl_server.py" "$dir/www" >"$dir/port" &
        refresh_server=$!
        for _ in $(seq 100); do
            [ -s "$dir/port" ] && break
            sleep 0.1
        done
    fi
    port=$(head -n 1 "$dir/port")
    # One key for every CA: the store tells them apart by their names.
    openssl ecparam -name prime256v1 -genkey -noout -out "$dir/ca/key.pem" 2>/dev/null
    cat >"$dir/ca/openssl.cnf" <<CNF
[ ca ]
default_ca = bench
[ bench ]
database = $dir/ca/index.txt
crlnumber = $dir/ca/crlnumber
default_md = sha256
default_crl_days = 7
CNF
    : >"$dir/urls"
    for i in $(seq "$cas"); do
        cert=$dir/store/certs/ca$i.pem
        openssl req -x509 -new -key "$dir/ca/key.pem" -subj "/O=Bench/CN=CA $i" -days 30 \
            -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" \
            -addext "crlDistributionPoints=URI:http://127.0.0.1:$port/ca$i.crl" \
            -out "$cert" 2>/dev/null
        : >"$dir/ca/index.txt"
        echo 01 >"$dir/ca/crlnumber"
        openssl ca -gencrl -config "$dir/ca/openssl.cnf" -keyfile "$dir/ca/key.pem" \
            -cert "$cert" -out "$dir/www/ca$i.crl" 2>/dev/null
        echo "http://127.0.0.1:$port/ca$i.crl" >>"$dir/urls"
    done
}

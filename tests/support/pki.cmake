# The test authorities and certificates of the relay's tests (and its benchmark, and
# the Windows HTTPS check): a local TLS server shows a certificate that a test
# authority signs for the two gateway host names. The files are made here, at
# configure time, into the build folder; they are remade whenever the host names
# change. Included by support/support.cmake and by the Windows HTTPS check.
find_program(OPENSSL_PROGRAM openssl REQUIRED)
set(QUORIN_PROXY_TEST_PKI ${CMAKE_BINARY_DIR}/proxy-test-pki)
set(proxy_pki ${QUORIN_PROXY_TEST_PKI})
set(proxy_pki_stamp "${QUORIN_GATEWAY_API_HOST} ${QUORIN_GATEWAY_DOMAIN} v1")
set(proxy_pki_old_stamp "")
if(EXISTS ${proxy_pki}/stamp)
  file(READ ${proxy_pki}/stamp proxy_pki_old_stamp)
endif()

function(proxy_pki_run)
  execute_process(COMMAND ${OPENSSL_PROGRAM} ${ARGN} WORKING_DIRECTORY ${proxy_pki}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${error}")
  endif()
endfunction()

# proxy_pki_leaf(name authority hosts...): a server key and certificate.
function(proxy_pki_leaf name authority)
  list(TRANSFORM ARGN PREPEND "DNS:")
  list(JOIN ARGN "," names)
  file(WRITE ${proxy_pki}/${name}.ext
       "basicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\n"
       "extendedKeyUsage = serverAuth\nsubjectAltName = ${names}\n"
       "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n")
  proxy_pki_run(req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
                -keyout ${name}.key -out ${name}.csr -subj /CN=${name} -config req.cnf)
  proxy_pki_run(x509 -req -in ${name}.csr -CA ${authority}.pem -CAkey ${authority}.key
                -CAcreateserial -days 3650 -out ${name}.pem -extfile ${name}.ext)
endfunction()

# proxy_pki_authority(name): a self-signed test authority.
function(proxy_pki_authority name)
  proxy_pki_run(req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
                -keyout ${name}.key -out ${name}.pem -days 3650 -subj "/CN=Quorin ${name}"
                -config req.cnf -extensions authority)
endfunction()

if(NOT proxy_pki_old_stamp STREQUAL proxy_pki_stamp)
  file(REMOVE_RECURSE ${proxy_pki})
  file(MAKE_DIRECTORY ${proxy_pki})
  file(WRITE ${proxy_pki}/req.cnf
       "[req]\ndistinguished_name = dn\n[dn]\n[authority]\n"
       "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n"
       "subjectKeyIdentifier = hash\n")
  proxy_pki_authority(test-ca)
  proxy_pki_authority(other-ca)
  # The gateway's names, signed by the test authority.
  proxy_pki_leaf(gateway test-ca ${QUORIN_GATEWAY_API_HOST} ${QUORIN_GATEWAY_DOMAIN})
  # Signed by the test authority for another name only.
  proxy_pki_leaf(wrong-name test-ca other.example)
  file(WRITE ${proxy_pki}/stamp "${proxy_pki_stamp}")
endif()

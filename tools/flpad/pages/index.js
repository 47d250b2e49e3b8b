// The index: both links carry the session's token.
const t = encodeURIComponent(new URLSearchParams(location.search).get('token') || '');
document.getElementById('inklink').href = '/ink?token=' + t;
document.getElementById('propslink').href = '/props?token=' + t;
